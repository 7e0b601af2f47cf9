#include "client/LeaveSignals.h"

#include "platform/TerminationSignals.h"

namespace brivel {

LeaveOnSignals::LeaveOnSignals() {
    installTerminationHandler("Game", kFurtherSignalGraceSeconds, kOrderlyEndLimitSeconds, kLeaveStartLimitSeconds);
}

void LeaveOnSignals::beginLeaving() { beginOrderlyEnd(); }

LeaveOnSignals::~LeaveOnSignals() { restoreTerminationActions(); }

int LeaveOnSignals::received() { return terminationSignal(); }

}  // namespace brivel
