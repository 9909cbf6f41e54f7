// Published properties of the Kyzel component classes, as the class registry needs them to decide
// which properties of a converted form object the new class can read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "rtl/ClassRegistry.h"

namespace ky {

// TKyConnection, TKyQuery, TKyTable and TKyUpdateSQL with their published properties and events,
// inherited ones (Name, Tag, the data-set properties) included.
std::vector<rtl::TClassInfo> KyClassInfos();

// What the KyZel classes have publicly beside what they publish, by class: none of them has the
// BDE engine's own members (a cursor handle, FlushBuffers, an error's Errors).
std::vector<std::pair<std::string, std::vector<std::string>>> KyPublicMembers();

// Registers the four classes with rtl::RegisterClass. Safe to call any number of times: a class
// registered already keeps its registration.
void RegisterKyClasses();

}  // namespace ky
