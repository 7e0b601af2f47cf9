#pragma once

// The Instance userdata that scripts see, the process-wide method registry and the helpers the
// script methods of the instance classes share.

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "classes/Remotes.h"
#include "core/Instance.h"
#include "core/ScriptError.h"
#include "script/host/Binding.h"
#include "script/host/LuaVM.h"

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace brivel {

class ClassInfo;

// Installs the destructors and metatables of Instance, signal and connection userdata in the
// host's state; the first call in the process also fills the method registry.
void registerInstanceApi(lua_State* L);

// Enters each (name, function) under the class; an existing entry is replaced.
void methods(const char* className, std::initializer_list<std::pair<const char*, lua_CFunction>> entries);
// As methods, for functions that yield until an answer that may be an error: their script
// functions raise that error at the call.
void yieldingMethods(const char* className, std::initializer_list<std::pair<const char*, lua_CFunction>> entries);
// The method of that name on the class or the first base that has one; null when none has.
lua_CFunction findMethod(const ClassInfo* info, std::string_view name);
// OnInvoke of a BindableFunction, OnServerInvoke and OnClientInvoke of a RemoteFunction.
bool isCallbackMember(const Instance& instance, std::string_view name);

// Runs an engine operation that may throw ScriptError, raising its text in the script once the
// operation's own frames are gone.
template <class Operation>
void guarded(lua_State* L, Operation operation) {
    std::string error;
    try {
        operation();
    } catch (const ScriptError& failure) {
        error = failure.what();
    }
    if (!error.empty()) raise(L, error);
}

// Pushes a new array table of the instances (keys 1 to n); returns 1.
int pushInstanceList(lua_State* L, std::span<const std::shared_ptr<Instance>> list);

// The child named `name`, as FindFirstChild finds it, each child looked at counted as work
// (WorkBudget.h).
std::shared_ptr<Instance> childNamed(lua_State* L, const Instance& parent, std::string_view name);

// The instance's full name (Instance::getFullName), the walk counted as work (WorkBudget.h).
std::string fullName(lua_State* L, const Instance& instance);

// Raises "Expected ':' not '.' calling member function (self is not a <typeName>)".
[[noreturn]] void selfError(lua_State* L, const char* typeName);

// Raises `message` unless the calling script runs in the `needed` context.
void requireContext(lua_State* L, ContextKind needed, const char* message);

// Argument 1 as an instance of engine class T; the type error naming "Instance" or the self error.
template <class T>
std::shared_ptr<T> self(lua_State* L, const char* typeName) {
    std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(LuaVM::checkInstance(L, 1));
    if (!typed) selfError(L, typeName);
    return typed;
}

// The handler of a script callback member: runs the Luau function at `index` in a new thread of
// the calling script for each invocation and answers with its results.
InvokeHandler makeInvokeHandler(lua_State* L, int index);

// The instance metamethods.
int inst_index(lua_State* L);
int inst_newindex(lua_State* L);
int inst_tostring(lua_State* L);

// Signals and connections (SignalApi.cpp).
void registerSignalApi(lua_State* L);
// A reference to the calling thread: while held, the thread is kept alive, so its address names no
// other thread.
std::shared_ptr<LuaVM::FnRef> refThread(lua_State* L);
// Appends a connection made for the calling thread to its script's list, when it has a script.
void recordConnection(lua_State* L, const Connection& connection);

// The tree, attribute and service methods of Instance and DataModel (TreeMethods.cpp).
void registerTreeMethods();

// The script globals and the task library (Globals.cpp).
void registerGlobals(lua_State* L);

}  // namespace brivel
