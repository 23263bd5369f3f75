#pragma once
// What may take the executable's place: a program this computer can start. An empty file, a
// script, a library or a program for another processor would leave the user with a program that
// no longer starts.

#include <string_view>

#include "core/util/result.h"

namespace orvale {

// Checks that `bytes` are an ELF executable for this machine: the ELF magic, the word size, byte
// order and processor of this build, and either a fixed-address executable or a
// position-independent one (a shared object with a program interpreter); a shared library has no
// interpreter. Fails with a text that says what the file is instead.
Status check_elf_executable(std::string_view bytes);

}  // namespace orvale
