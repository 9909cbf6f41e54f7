// The command-line host's work, apart from its entry, so a test program can run it on a file
// system of its own.
#pragma once

namespace rtl {
class TFileSystem;
}

// Runs the command line; replace runs work on fileSystem (null: the real one). Returns the exit
// code.
int KymigwizMain(int argc, char** argv, rtl::TFileSystem* fileSystem = nullptr);
