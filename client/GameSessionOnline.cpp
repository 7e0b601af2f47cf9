// The session's avatar, owner server scripts and temporary multiplayer. Not built yet: the
// background results are left untaken and temporary multiplayer never starts.

#include "client/GameSessionImpl.h"

namespace brivel {

void GameSession::Impl::pollAvatar() {}

void GameSession::Impl::installOwnerServerScriptsAtStart() { ownerScriptsArmed = true; }

void GameSession::Impl::pollOwnerServerScripts() {}

void GameSession::Impl::installOwnerServerScripts(const ServerScriptsResult&) {}

void GameSession::Impl::startTempMultiplayer(int64_t) {}

void GameSession::Impl::updateTempMultiplayer(double) {}

void GameSession::Impl::sendTempMultiplayerChat(const std::string&) {}

}  // namespace brivel
