#include "client/LeaveSignals.h"

#include "platform/TerminationSignals.h"

namespace brivel {

LeaveOnSignals::LeaveOnSignals() { installTerminationHandler("Game", kFurtherSignalGraceSeconds); }

void LeaveOnSignals::beginLeaving() { beginOrderlyEnd(); }

LeaveOnSignals::~LeaveOnSignals() { restoreTerminationActions(); }

int LeaveOnSignals::received() { return terminationSignal(); }

}  // namespace brivel
