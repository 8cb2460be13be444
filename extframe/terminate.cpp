// The terminate handler of a module's private copy of the C++ runtime.
//
// The runtime's default handler prints the active exception's demangled type,
// which brings the demangler and stdio into every module: about 55 KB of code
// and 230 load-time relocations and symbol bindings, paid on each import. No
// C++ exception leaves a guarded entry point, so terminate is reached only
// through a bug; this handler names the exception's type as the compiler
// spells it (c++filt reads it) and aborts.
//
// The definition replaces the runtime's own: it is linked into each module as
// an object (extframe_runtime), so the archive member holding the default is
// never pulled in. Modules built against the shared runtime do not link it.
#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace {

void say(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

[[noreturn]] void terminate_plainly() noexcept {
  say("terminate called");
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    say(" after throwing an instance of ");
    say(type->name());
  }
  say("\n");
  std::abort();
}

}  // namespace

namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = terminate_plainly;
}  // namespace __cxxabiv1
