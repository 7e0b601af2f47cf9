/* The one place the VM layer reaches into LuaJIT's own state: this file is compiled against the
   internal headers of the LuaJIT the build compiles. */

#include "lj_obj.h"

#include "script/vm/LuaJitHook.h"

/* LuaJIT marks its hooks active while one runs, and calls none meanwhile; an error raised from a hook
   leaves the mark until it reaches a protected call, so an xpcall handler run for that error would run
   with every hook off. The hook takes its mark away before it raises. */
void brivel_leave_hook(lua_State *L)
{
  hook_leave(G(L));
}
