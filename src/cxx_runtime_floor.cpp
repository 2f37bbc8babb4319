// Built into the Linux program only where it links the C++ runtime of the
// oldest C library it supports (GCC 10's): the newer compiler's inline string
// code may throw std::bad_array_new_length through a function that runtime
// does not have yet.
#include <new>

namespace std {

[[noreturn]] void __throw_bad_array_new_length() { throw bad_array_new_length(); }

}  // namespace std
