// The library's path type carries a narrow ↔ wide text conversion through
// the C++ locale, and with it every facet of the locale and the stream
// machinery: a third of a megabyte that every download would pay for. This
// program never converts paths through the library (os::from_utf8 and
// os::to_utf8 do it, with the system's own rules), so the build binds those
// conversion entry points to this function instead of the library's, and the
// locale is never linked. Reaching it is a programming error: a
// std::filesystem::path made from, or read as, narrow text.
#include <cstdlib>

extern "C" [[noreturn]] void vontrel_no_library_path_conversion() { std::abort(); }
