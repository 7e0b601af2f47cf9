#include "studio/projects/OpenReport.h"

namespace studio {

const char* signatureStatusName(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::Unsigned: return "unsigned";
        case SignatureStatus::Trusted: return "signed (trusted production key)";
        case SignatureStatus::Development: return "signed (development key, runs with BrivelClient --debug)";
        case SignatureStatus::UnknownKey: return "signed (unknown key)";
        case SignatureStatus::Invalid: return "INVALID signature";
    }
    return "?";
}

}  // namespace studio
