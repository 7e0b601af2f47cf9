#pragma once

// The remote and bindable calls of scripts, and the wait for an invocation's answer.

#include <functional>

#include "classes/Remotes.h"

struct lua_State;

namespace brivel {

// Starts one invocation and hands the reply to whoever answers it.
using InvokeStarter = std::function<void(InvokeReply)>;

// Runs the starter and returns the calling method's result count: the answer's values when it came
// during the start, else the yield of the calling thread until the answer arrives (raised there
// when it is an error). A thread that cannot yield fails with the yield error.
int finishInvoke(lua_State* L, const InvokeStarter& starter);

// Enters FireServer, FireClient, FireAllClients, InvokeServer, InvokeClient, Fire and Invoke.
void registerRemoteMethods();

}  // namespace brivel
