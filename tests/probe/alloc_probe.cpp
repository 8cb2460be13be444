// The sweeps' allocation-failure injector: the counting of
// _testcapi.set_nomemory (every allocation of the raw, mem and object
// domains counts, frees do not; allocations start+1 .. stop fail, stop 0:
// every one from start+1 on), plus the one thing the interpreter's own
// injector cannot tell: where the first failing allocation was made. A
// crash that a sweep tables as the interpreter's own is accepted only when
// the failing allocation came from the interpreter code the table names, so
// the injector keeps the call chain of that allocation and also writes it
// to a file
// descriptor at once, so that it outlives a process that crashes later.
//
// A test helper only: loaded by the sweep child, never by the modules.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

struct Hooks {
  PyMemAllocatorEx raw, mem, obj;
};

Hooks saved;
bool armed = false;
Py_ssize_t count = 0, start = 0, stop = 0;
bool recorded = false;
int log_fd = -1;
// Where this file's own code is loaded.
void* own_base = nullptr;

constexpr int kFrames = 64;
// The call chain of the first failing allocation since arming, innermost
// first, one frame per word (see append_frame).
char chain[8192];
size_t chain_len = 0;

void append(const char* text, size_t len) {
  if (chain_len + len + 1 < sizeof chain) {
    std::memcpy(chain + chain_len, text, len);
    chain_len += len;
    chain[chain_len] = '\0';
  }
}

// One frame as "object+0xoffset", the object's path as the loader has it:
// the harness names the functions (static and inlined ones too) from the
// object's own symbols and debug information, outside the failing process.
// Frames of this file are left out.
void append_frame(void* ret) {
  // A return address may lie just past the end of its function (a call
  // that does not return): look up the call instruction instead.
  char* at = static_cast<char*>(ret) - 1;
  Dl_info info;
  char text[512];
  int len;
  if (dladdr(at, &info) == 0 || info.dli_fname == nullptr) {
    len = std::snprintf(text, sizeof text, "?+%p", static_cast<void*>(at));
  } else if (info.dli_fbase == own_base) {
    return;
  } else {
    len = std::snprintf(text, sizeof text, "%s+0x%zx", info.dli_fname,
                        static_cast<size_t>(at - static_cast<char*>(info.dli_fbase)));
  }
  if (len > 0 && static_cast<size_t>(len) < sizeof text) {
    if (chain_len > 0) {
      append(" ", 1);
    }
    append(text, static_cast<size_t>(len));
  }
}

void record_failure() {
  if (recorded) {
    return;
  }
  recorded = true;
  void* frames[kFrames];
  int n = backtrace(frames, kFrames);
  chain_len = 0;
  chain[0] = '\0';
  for (int i = 0; i < n; ++i) {
    append_frame(frames[i]);
  }
  if (log_fd >= 0) {
    char head[64];
    int len = std::snprintf(head, sizeof head, "%zd ", start);
    ssize_t ignored = write(log_fd, head, len);
    ignored = write(log_fd, chain, chain_len);
    ignored = write(log_fd, "\n", 1);
    (void)ignored;
  }
}

bool fails() {
  ++count;
  if (count > start && (stop <= 0 || count <= stop)) {
    record_failure();
    return true;
  }
  return false;
}

template <PyMemAllocatorEx Hooks::*domain>
void* hook_malloc(void*, size_t size) {
  if (fails()) {
    return nullptr;
  }
  PyMemAllocatorEx& a = saved.*domain;
  return a.malloc(a.ctx, size);
}

template <PyMemAllocatorEx Hooks::*domain>
void* hook_calloc(void*, size_t nelem, size_t elsize) {
  if (fails()) {
    return nullptr;
  }
  PyMemAllocatorEx& a = saved.*domain;
  return a.calloc(a.ctx, nelem, elsize);
}

template <PyMemAllocatorEx Hooks::*domain>
void* hook_realloc(void*, void* ptr, size_t size) {
  if (fails()) {
    return nullptr;
  }
  PyMemAllocatorEx& a = saved.*domain;
  return a.realloc(a.ctx, ptr, size);
}

template <PyMemAllocatorEx Hooks::*domain>
void hook_free(void*, void* ptr) {
  PyMemAllocatorEx& a = saved.*domain;
  a.free(a.ctx, ptr);
}

template <PyMemAllocatorEx Hooks::*domain>
PyMemAllocatorEx hooked() {
  return {nullptr, hook_malloc<domain>, hook_calloc<domain>, hook_realloc<domain>, hook_free<domain>};
}

void remove_hooks() {
  if (armed) {
    PyMem_SetAllocator(PYMEM_DOMAIN_RAW, &saved.raw);
    PyMem_SetAllocator(PYMEM_DOMAIN_MEM, &saved.mem);
    PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &saved.obj);
    armed = false;
  }
}

PyObject* set_nomemory(PyObject*, PyObject* args) {
  Py_ssize_t first = 0, last = 0;
  if (!PyArg_ParseTuple(args, "n|n", &first, &last)) {
    return nullptr;
  }
  remove_hooks();
  start = first;
  stop = last;
  count = 0;
  recorded = false;
  chain_len = 0;
  chain[0] = '\0';
  PyMem_GetAllocator(PYMEM_DOMAIN_RAW, &saved.raw);
  PyMem_GetAllocator(PYMEM_DOMAIN_MEM, &saved.mem);
  PyMem_GetAllocator(PYMEM_DOMAIN_OBJ, &saved.obj);
  PyMemAllocatorEx raw = hooked<&Hooks::raw>(), mem = hooked<&Hooks::mem>(), obj = hooked<&Hooks::obj>();
  PyMem_SetAllocator(PYMEM_DOMAIN_RAW, &raw);
  PyMem_SetAllocator(PYMEM_DOMAIN_MEM, &mem);
  PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &obj);
  armed = true;
  Py_RETURN_NONE;
}

PyObject* remove_mem_hooks(PyObject*, PyObject*) {
  remove_hooks();
  Py_RETURN_NONE;
}

// The chain of each arming's first failing allocation goes to fd as one
// line "N chain" (-1: nowhere).
PyObject* set_log(PyObject*, PyObject* arg) {
  long fd = PyLong_AsLong(arg);
  if (fd == -1 && PyErr_Occurred()) {
    return nullptr;
  }
  log_fd = static_cast<int>(fd);
  Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"set_nomemory", set_nomemory, METH_VARARGS, nullptr},
    {"remove_mem_hooks", remove_mem_hooks, METH_NOARGS, nullptr},
    {"set_log", set_log, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT, "alloc_probe", nullptr, -1, methods,
                      nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_alloc_probe() {
  // The unwinder loads its library on first use, which allocates: never
  // inside a hook.
  void* frames[4];
  backtrace(frames, 4);
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&append_frame), &self) != 0) {
    own_base = self.dli_fbase;
  }
  return PyModule_Create(&module);
}
