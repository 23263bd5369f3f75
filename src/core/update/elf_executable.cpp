/*
 * Decides whether a byte image could run as a program on this machine, using only the ELF header
 * and the program headers. The word size, byte order and machine it must match are chosen while
 * compiling, from this build's own pointer width, byte order and processor. The header is copied
 * out with memcpy before it is read, and the program-header table is bounds-checked against the
 * image before any entry is copied.
 */
#include "core/update/elf_executable.h"

#include <elf.h>

#include <cstdint>
#include <cstring>

namespace orvale {

namespace {

#if UINTPTR_MAX > 0xffffffffu
using Header = Elf64_Ehdr;
using ProgramHeader = Elf64_Phdr;
// The header and program-header types follow the pointer width, so a 32-bit build checks 32-bit
// files and a 64-bit build checks 64-bit ones.
constexpr unsigned char kClass = ELFCLASS64;
#else
using Header = Elf32_Ehdr;
using ProgramHeader = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr std::uint16_t kMachine = EM_PPC64;
#else
#error "the ELF machine of this processor is not known here"
#endif

Error refused(const char* what) { return fail(std::string("the package is not a program for this computer: ") + what); }

bool has_interpreter(std::string_view bytes, const Header& header) {
  // An unexpected entry size means the table cannot be read as ProgramHeader records, so the file
  // is treated as having no interpreter.
  if (header.e_phentsize != sizeof(ProgramHeader)) return false;
  const std::uint64_t offset = header.e_phoff;
  const std::uint64_t count = header.e_phnum;
  // Dividing instead of multiplying keeps count * entry size from overflowing; with 4096 bytes,
  // e_phoff 64 and 56-byte entries, at most (4096 - 64) / 56 = 72 entries are allowed.
  if (offset > bytes.size() || count > (bytes.size() - offset) / sizeof(ProgramHeader)) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    ProgramHeader entry;
    // The bytes may sit at any alignment, so each entry is copied out rather than read through a
    // cast pointer.
    std::memcpy(&entry, bytes.data() + offset + i * sizeof(ProgramHeader), sizeof entry);
    if (entry.p_type == PT_INTERP) return true;
  }
  return false;
}

}  // namespace

Status check_elf_executable(std::string_view bytes) {
  // The magic is tested before the length so that a short file that is not ELF at all is reported
  // as such rather than as cut off.
  if (bytes.size() < SELFMAG || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return refused("not an ELF file");
  if (bytes.size() < sizeof(Header)) return refused("a cut-off ELF file");
  Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kByteOrder ||
      header.e_machine != kMachine)
    return refused("built for another processor");
  // A fixed-address executable is accepted at once; only ET_DYN needs the interpreter test that
  // tells a position-independent program from a library.
  if (header.e_type == ET_EXEC) return {};
  if (header.e_type != ET_DYN) return refused("not an executable");
  // A position-independent executable names its program interpreter; a shared library does not.
  if (!has_interpreter(bytes, header)) return refused("a shared library");
  return {};
}

}  // namespace orvale
