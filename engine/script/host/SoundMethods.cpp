// The script methods of Sound and SoundService.

#include <memory>

#include <lua.hpp>

#include "classes/Sound.h"
#include "script/host/InstanceApi.h"
#include "script/host/ServiceMethods.h"
#include "script/vm/Errors.h"

namespace brivel {

int m_soundPlay(lua_State* L) {
    self<Sound>(L, "Sound")->play();
    return 0;
}

int m_soundStop(lua_State* L) {
    self<Sound>(L, "Sound")->stop();
    return 0;
}

int m_soundPause(lua_State* L) {
    self<Sound>(L, "Sound")->pause();
    return 0;
}

int m_soundResume(lua_State* L) {
    self<Sound>(L, "Sound")->resume();
    return 0;
}

// Argument 1 is ignored: the sound plays exactly as by its own Play.
int m_playLocalSound(lua_State* L) {
    auto sound = std::dynamic_pointer_cast<Sound>(LuaVM::toInstance(L, 2));
    if (!sound) vm::raiseTypeError(L, 2, "Sound");
    sound->play();
    return 0;
}

void registerSoundMethods() {
    methods("Sound", {{"Play", m_soundPlay}, {"Stop", m_soundStop}, {"Pause", m_soundPause}, {"Resume", m_soundResume}});
    methods("SoundService", {{"PlayLocalSound", m_playLocalSound}});
}

}  // namespace brivel
