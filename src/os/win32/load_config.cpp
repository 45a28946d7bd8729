// The image's load configuration. The linker points the executable's
// load-configuration directory at a symbol of this name when the program
// defines one. What it is here for is the dependent-load flags: a system
// library that we load pulls in its own imports through the loader's search,
// which SetDefaultDllDirectories does not govern, so a DLL planted beside the
// program (in a Downloads folder, say) would be loaded on their behalf. With
// the flags set, every such import is looked up in the system folder alone.
//
// The layout is the 64-bit load-configuration directory as far as the
// control-flow-guard flags; everything this program does not use stays zero.
#include <cstddef>
#include <cstdint>

namespace vontrel::os::win32 {

struct LoadConfiguration {
  std::uint32_t size = 0;
  std::uint32_t time_date_stamp = 0;
  std::uint16_t major_version = 0;
  std::uint16_t minor_version = 0;
  std::uint32_t global_flags_clear = 0;
  std::uint32_t global_flags_set = 0;
  std::uint32_t critical_section_default_timeout = 0;
  std::uint64_t decommit_free_block_threshold = 0;
  std::uint64_t decommit_total_free_threshold = 0;
  std::uint64_t lock_prefix_table = 0;
  std::uint64_t maximum_allocation_size = 0;
  std::uint64_t virtual_memory_threshold = 0;
  std::uint64_t process_affinity_mask = 0;
  std::uint32_t process_heap_flags = 0;
  std::uint16_t csd_version = 0;
  std::uint16_t dependent_load_flags = 0;
  std::uint64_t edit_list = 0;
  std::uint64_t security_cookie = 0;
  std::uint64_t se_handler_table = 0;
  std::uint64_t se_handler_count = 0;
  std::uint64_t guard_cf_check_function_pointer = 0;
  std::uint64_t guard_cf_dispatch_function_pointer = 0;
  std::uint64_t guard_cf_function_table = 0;
  std::uint64_t guard_cf_function_count = 0;
  std::uint32_t guard_flags = 0;
};
// The loader reads the fields by offset; these are the format's.
static_assert(offsetof(LoadConfiguration, dependent_load_flags) == 0x4E);
static_assert(offsetof(LoadConfiguration, guard_flags) == 0x90);

inline constexpr std::uint16_t kLoadLibrarySearchSystem32 = 0x800;

}  // namespace vontrel::os::win32

// Looked up by the linker under exactly this name; `used` keeps it through
// section garbage collection.
extern "C" __attribute__((used)) const vontrel::os::win32::LoadConfiguration _load_config_used = {
    .size = offsetof(vontrel::os::win32::LoadConfiguration, guard_flags) + sizeof(std::uint32_t),
    .dependent_load_flags = vontrel::os::win32::kLoadLibrarySearchSystem32,
};
