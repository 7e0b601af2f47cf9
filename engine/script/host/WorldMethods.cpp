// The methods of the Workspace, models, parts, the Players service and players.

#include "script/host/WorldMethods.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "classes/Mouse.h"
#include "classes/Player.h"
#include "classes/Players.h"
#include "core/BasePart.h"
#include "core/DataModel.h"
#include "core/Model.h"
#include "core/NumberConversion.h"
#include "core/Workspace.h"
#include "physics/PhysicsWorld.h"
#include "script/host/DataTypes.h"
#include "script/host/InstanceApi.h"
#include "script/host/WorkBudget.h"
#include "script/vm/Errors.h"

namespace brivel {

namespace {

// The model methods walk every descendant for its parts: one with any reads the clock once done.
void checkModelWork(lua_State* L, const Instance& model) {
    if (!model.children().empty()) vm::budgetTick(L);
}

int m_raycast(lua_State* L) {
    auto workspace = self<Workspace>(L, "Workspace");
    Vec3 origin = checkVector3(L, 2);
    Vec3 direction = checkVector3(L, 3);
    RaycastQuery query;
    if (!lua_isnoneornil(L, 4) && !toRaycastQuery(L, 4, query)) vm::raiseTypeError(L, 4, "RaycastParams");
    std::optional<RaycastHit> hit = workspace->raycast(origin, direction, query);
    // At worst the ray tests every body, each looked up in the whole filter.
    size_t bodies = 0;
    if (DataModel* game = workspace->dataModel()) {
        if (auto* world = dynamic_cast<PhysicsWorld*>(game->physicsWorld)) bodies = world->bodyCount();
    }
    vm::chargeWork(L, kRaycastWork + (bodies + 1) * (query.instances.size() + 1) * kStepWork);
    if (hit) {
        pushRaycastResult(L, *hit);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int m_getServerTimeNow(lua_State* L) {
    auto workspace = self<Workspace>(L, "Workspace");
    auto since = std::chrono::system_clock::now().time_since_epoch();
    double now = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) / 1000000.0;
    if (DataModel* game = workspace->dataModel()) now += game->serverTimeOffset;
    lua_pushnumber(L, now);
    return 1;
}

int m_getPivot(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    if (auto* model = dynamic_cast<Model*>(instance.get())) {
        CFrame pivot = model->getPivot();
        if (model->PrimaryPart.expired()) checkModelWork(L, *model);
        pushCFrame(L, pivot);
    } else if (auto* part = dynamic_cast<BasePart*>(instance.get())) {
        pushCFrame(L, part->CFrame);
    } else {
        raise(L, "GetPivot is not a valid member of " + instance->className());
    }
    return 1;
}

int m_pivotTo(lua_State* L) {
    auto instance = LuaVM::checkInstance(L, 1);
    CFrame target = checkCFrame(L, 2);
    if (auto* model = dynamic_cast<Model*>(instance.get())) {
        guarded(L, [&] { model->pivotTo(target); });
        checkModelWork(L, *model);
    } else if (auto* part = dynamic_cast<BasePart*>(instance.get())) {
        guarded(L, [&] { part->setCFrame(target); });
        vm::chargeWork(L, kSetWork);
    }
    return 0;
}

int m_moveTo(lua_State* L) {
    auto model = self<Model>(L, "Model");
    Vec3 position = checkVector3(L, 2);
    CFrame pivot = model->getPivot();
    guarded(L, [&] { model->pivotTo(CFrame{pivot.rotation, position}); });
    checkModelWork(L, *model);
    return 0;
}

// The model's PrimaryPart while it is alive; the method's error otherwise.
std::shared_ptr<BasePart> primaryPart(lua_State* L, const Model& model, const char* method) {
    std::shared_ptr<BasePart> part = model.PrimaryPart.lock();
    if (!part || part->isDestroyed()) {
        raise(L, std::string("Model:") + method + "() failed because no PrimaryPart has been set");
    }
    return part;
}

int m_setPrimaryPartCFrame(lua_State* L) {
    auto model = self<Model>(L, "Model");
    primaryPart(L, *model, "SetPrimaryPartCFrame");
    CFrame target = checkCFrame(L, 2);
    guarded(L, [&] { model->pivotTo(target); });
    checkModelWork(L, *model);
    return 0;
}

int m_getPrimaryPartCFrame(lua_State* L) {
    auto model = self<Model>(L, "Model");
    pushCFrame(L, primaryPart(L, *model, "GetPrimaryPartCFrame")->CFrame);
    return 1;
}

// Pushes the model's box: its frame too when `withFrame`, then its size.
int pushBoundingBox(lua_State* L, bool withFrame) {
    auto model = self<Model>(L, "Model");
    CFrame frame;
    Vec3 size;
    model->getBoundingBox(frame, size);
    checkModelWork(L, *model);
    if (withFrame) pushCFrame(L, frame);
    pushVector3(L, size);
    return withFrame ? 2 : 1;
}

int m_getBoundingBox(lua_State* L) { return pushBoundingBox(L, true); }

int m_getExtentsSize(lua_State* L) { return pushBoundingBox(L, false); }

int m_getMass(lua_State* L) {
    auto part = self<BasePart>(L, "BasePart");
    lua_pushnumber(L, part->mass());
    return 1;
}

// The physics world simulating the part, or null when it is in no data model or that has none.
PhysicsWorld* worldOf(const BasePart& part) {
    DataModel* game = part.dataModel();
    return game != nullptr ? dynamic_cast<PhysicsWorld*>(game->physicsWorld) : nullptr;
}

int applyImpulse(lua_State* L, bool angular) {
    auto part = self<BasePart>(L, "BasePart");
    PhysicsWorld* world = worldOf(*part);
    if (world == nullptr) return 0;
    Vec3 impulse = checkVector3(L, 2);
    world->applyImpulse(*part, impulse, angular);
    return 0;
}

int m_applyImpulse(lua_State* L) { return applyImpulse(L, false); }

int m_applyAngularImpulse(lua_State* L) { return applyImpulse(L, true); }

// The Players queries look at every child of the service.
int m_getPlayers(lua_State* L) {
    auto players = self<Players>(L, "Players");
    std::vector<std::shared_ptr<Player>> list = players->getPlayers();
    vm::chargeWork(L, players->children().size() * kStepWork);
    return pushInstanceList(L, std::vector<std::shared_ptr<Instance>>(list.begin(), list.end()));
}

int m_getPlayerFromCharacter(lua_State* L) {
    auto players = self<Players>(L, "Players");
    std::shared_ptr<Instance> character = LuaVM::toInstance(L, 2);
    std::shared_ptr<Player> player = players->playerFromCharacter(character.get());
    vm::chargeWork(L, players->children().size() * kStepWork);
    LuaVM::pushInstance(L, player);
    return 1;
}

int m_getPlayerByUserId(lua_State* L) {
    auto players = self<Players>(L, "Players");
    long long userId = saturatingTruncate<long long>(vm::checkNumber(L, 2));
    std::shared_ptr<Player> player = players->playerByUserId(userId);
    vm::chargeWork(L, players->children().size() * kStepWork);
    LuaVM::pushInstance(L, player);
    return 1;
}

int m_loadCharacter(lua_State* L) {
    auto player = self<Player>(L, "Player");
    requireContext(L, ContextKind::Server, "LoadCharacter can only be called by the server");
    LuaVM* host = LuaVM::from(L);
    Players* players = host->dataModel.players<Players>();
    if (players == nullptr || !players->loadCharacterHook) raise(L, "LoadCharacter is unavailable");
    guarded(L, [&] { players->loadCharacterHook(*player); });
    // A whole character is made: the clock is read once it is done.
    vm::budgetTick(L);
    return 0;
}

int m_kick(lua_State* L) {
    auto player = self<Player>(L, "Player");
    std::string message(lua_isnoneornil(L, 2) ? std::string_view() : textArgument(L, 2));
    LuaVM* host = LuaVM::from(L);
    Players* players = host->dataModel.players<Players>();
    if (players == nullptr) return 0;
    if (host->context == ContextKind::Client && players->LocalPlayer.lock() != player) {
        raise(L, "Cannot kick a non-local Player from a LocalScript");
    }
    if (players->kickHook) guarded(L, [&] { players->kickHook(*player, message); });
    return 0;
}

int m_getMouse(lua_State* L) {
    auto player = self<Player>(L, "Player");
    requireContext(L, ContextKind::Client, "GetMouse can only be called from a LocalScript");
    LuaVM::pushInstance(L, player->mouse);
    return 1;
}

}  // namespace

void registerWorldMethods() {
    methods("Workspace", {{"Raycast", m_raycast}, {"GetServerTimeNow", m_getServerTimeNow}});
    methods("Model", {{"GetPivot", m_getPivot},
                      {"PivotTo", m_pivotTo},
                      {"MoveTo", m_moveTo},
                      {"SetPrimaryPartCFrame", m_setPrimaryPartCFrame},
                      {"GetPrimaryPartCFrame", m_getPrimaryPartCFrame},
                      {"GetBoundingBox", m_getBoundingBox},
                      {"GetExtentsSize", m_getExtentsSize}});
    methods("BasePart", {{"GetPivot", m_getPivot},
                         {"PivotTo", m_pivotTo},
                         {"GetMass", m_getMass},
                         {"ApplyImpulse", m_applyImpulse},
                         {"ApplyAngularImpulse", m_applyAngularImpulse}});
    methods("Players", {{"GetPlayers", m_getPlayers},
                        {"GetPlayerFromCharacter", m_getPlayerFromCharacter},
                        {"GetPlayerByUserId", m_getPlayerByUserId}});
    methods("Player", {{"LoadCharacter", m_loadCharacter}, {"Kick", m_kick}, {"GetMouse", m_getMouse}});
}

}  // namespace brivel
