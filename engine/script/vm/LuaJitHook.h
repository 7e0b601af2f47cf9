#pragma once

struct lua_State;

#ifdef __cplusplus
extern "C" {
#endif

/* Lets hooks run again while the hook that is running raises an error (an xpcall handler runs
   before the error leaves the hook). Call it only from a hook, just before it raises. */
void brivel_leave_hook(struct lua_State *L);

#ifdef __cplusplus
}
#endif
