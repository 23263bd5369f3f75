#pragma once
// Real ELF files to offer as update packages, made at test time: a position-independent
// executable of the system, copies of it for another processor or word size, a shared library of
// the system, and a tiny fixed-address program for x86-64.

#include <dlfcn.h>
#include <elf.h>
#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/util/file_io.h"

namespace orvale::testing {

// A position-independent executable of the system (coreutils' true, built as one on Debian).
inline std::string position_independent_program() {
  auto bytes = read_file("/usr/bin/true");
  if (!bytes) throw std::runtime_error(bytes.message());
  return std::move(bytes).value();
}

inline std::uint16_t elf_type(const std::string& elf) {
  std::uint16_t type = 0;
  std::memcpy(&type, elf.data() + offsetof(Elf64_Ehdr, e_type), sizeof type);
  return type;
}

// `elf` with another processor in its header.
inline std::string for_machine(std::string elf, std::uint16_t machine) {
  std::memcpy(elf.data() + offsetof(Elf64_Ehdr, e_machine), &machine, sizeof machine);
  return elf;
}

// A processor this computer's programs are not built for.
inline std::uint16_t foreign_machine() {
#if defined(__aarch64__)
  return EM_X86_64;
#else
  return EM_AARCH64;
#endif
}

// `elf` marked as a file of the other word size.
inline std::string of_other_class(std::string elf) {
  elf[EI_CLASS] = elf[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
  return elf;
}

// A shared library without a program interpreter: libsodium, which the program links.
inline std::string shared_library() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&sodium_init), &info) == 0 || !info.dli_fname)
    throw std::runtime_error("libsodium's file cannot be found");
  auto bytes = read_file(info.dli_fname);
  if (!bytes) throw std::runtime_error(bytes.message());
  return std::move(bytes).value();
}

// A whole program at a fixed address (ET_EXEC) that exits with status 0: an ELF header, one
// loadable segment and three instructions. Only for x86-64.
inline std::optional<std::string> fixed_address_program() {
#if defined(__x86_64__)
  constexpr std::uint64_t kBase = 0x400000;
  const unsigned char code[] = {0xb8, 0x3c, 0x00, 0x00, 0x00,  // mov eax, 60 (exit)
                                0x31, 0xff,                    // xor edi, edi
                                0x0f, 0x05};                   // syscall
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof(Elf64_Ehdr);
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = 1;
  const std::uint64_t size = sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr) + sizeof code;
  header.e_entry = kBase + sizeof(Elf64_Ehdr) + sizeof(Elf64_Phdr);
  Elf64_Phdr segment{};
  segment.p_type = PT_LOAD;
  segment.p_flags = PF_R | PF_X;
  segment.p_vaddr = segment.p_paddr = kBase;
  segment.p_filesz = segment.p_memsz = size;
  segment.p_align = 0x1000;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(&segment), sizeof segment);
  bytes.append(reinterpret_cast<const char*>(code), sizeof code);
  return bytes;
#else
  return std::nullopt;
#endif
}

}  // namespace orvale::testing

namespace orvale::testing {

// A small program this computer can start, with `tag` after its end so that packages of two
// versions differ.
inline std::string program_package(const std::string& tag) {
  auto program = fixed_address_program();
  return (program ? *program : position_independent_program()) + "\norvale " + tag + "\n";
}

}  // namespace orvale::testing
