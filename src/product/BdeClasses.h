// Published properties of the BDE component classes the conversion replaces, so that a form
// object can be checked against the class it was written for.
#pragma once

#include <string>
#include <vector>

#include "rtl/ClassRegistry.h"

namespace ky {

// The BDE classes the table converts, with their published properties and events, inherited
// ones included: TDatabase, TQuery, TTable, TStoredProc, TUpdateSQL, TBatchMove, and InfoPower's
// TwwQuery and TwwTable (TQuery's and TTable's with their own extras).
std::vector<rtl::TClassInfo> BdeClassInfos();

// Classes of other data-access libraries that publish a DatabaseName or SessionName but are no
// BDE classes (InterBase Express's TIBDatabase and its service components, ...).
std::vector<std::string> NonBdeDatabaseClasses();

// The functions of the BDE's API ("Dbi..."), as its reference names them.
std::vector<std::string> BdeApiFunctions();

// What every KyZel data set and connection has from TDataSet and TCustomConnection (and
// TComponent), public or published: a use of one of these is never left for a person.
std::vector<std::string> DataSetMembers();

}  // namespace ky
