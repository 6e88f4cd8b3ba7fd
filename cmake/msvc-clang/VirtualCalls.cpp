// Stands in for Visual C++'s run-time support of classes with virtual functions: the virtual table
// of type_info, which the type descriptor of every such class points to, and the function that a
// call of a pure virtual function lands in.
#include <cstdlib>

// The compiler makes every descriptor; each points to type_info's virtual table, and nothing in the
// updater calls through it (it asks no type at run time). The class here has just enough to have
// a virtual table, and the object below, set up while the program loads, makes the compiler emit it.
class type_info {
public:
    constexpr type_info() = default;
    virtual void Describe() const {}
};

extern const type_info typeInfoVirtualTableOwner;
constexpr type_info typeInfoVirtualTableOwner;

// Only a call on an object under construction or destruction gets here: nothing sensible is left
// to do.
extern "C" int __cdecl _purecall()
{
    std::abort();
}
