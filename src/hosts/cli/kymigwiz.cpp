// kymigwiz: the command-line host (KymigwizMain.h).
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/cli/KymigwizMain.h"
#include "rtl/Encoding.h"

#ifdef _WIN32
// The arguments as UTF-16, handed on as UTF-8; output is UTF-8 and taken byte for byte (forms
// and diffs keep their CR LF), and a console shows it as UTF-8.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(rtl::WideToUtf8(wargv[i]));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return KymigwizMain(argc, argv.data());
}
#else
int main(int argc, char** argv) {
  return KymigwizMain(argc, argv);
}
#endif
