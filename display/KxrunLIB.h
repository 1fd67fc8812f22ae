// KxrunLIB: a shared library that the program opens at run time, the first time something needs it,
// instead of linking it: a run that never needs it (a batch translation does not draw text or write
// images) then neither loads nor relocates it and its dependencies. The library stays open for the
// rest of the run. A user keeps one table of entry points, filled once (a function-local constant).
#pragma once

#include <dlfcn.h>

class KxrunLIB
{
  public:
    // Opens the library by its file name (its soname); nothing when it cannot be found.
    explicit KxrunLIB(const char* soname) noexcept : handle(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
    KxrunLIB(const KxrunLIB&) = delete;
    KxrunLIB& operator=(const KxrunLIB&) = delete;

    bool OpenP() const noexcept { return handle != nullptr; }
    // Sets entry to the library's entry point name (null when the library or the name is missing);
    // whether it was found.
    template <class F> bool Fill(F& entry, const char* name) const noexcept
    {
        entry = handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
        return entry != nullptr;
    }

  private:
    void* handle;
};
