#include "core/Model.h"

#include <memory>
#include <vector>

#include "core/BasePart.h"

namespace brivel {

namespace {

// The primary part when it is set and still alive, else null.
std::shared_ptr<BasePart> livePrimaryPart(const Model& model) { return model.PrimaryPart.lock(); }

void boundingBoxOf(const std::vector<std::shared_ptr<BasePart>>& parts, const Mat3& reference, CFrame& frame,
                   Vec3& size) {
    if (parts.empty()) {
        frame = {reference, {}};
        size = {};
        return;
    }
    Vec3 lo{1e300, 1e300, 1e300};
    Vec3 hi{-1e300, -1e300, -1e300};
    for (const std::shared_ptr<BasePart>& part : parts) {
        const Vec3 h = part->effectiveSize() / 2;
        const Mat3& r = part->CFrame.rotation;
        // Corners in world space relative to the part's centre are r * (+-hx, +-hy, +-hz); in the
        // reference axes the centre and the three half-extent columns are transformed once.
        const Vec3 centre = reference.transposedTimes(part->CFrame.position);
        const Vec3 ax = reference.transposedTimes(r.column(0) * h.x);
        const Vec3 ay = reference.transposedTimes(r.column(1) * h.y);
        const Vec3 az = reference.transposedTimes(r.column(2) * h.z);
        for (int corner = 0; corner < 8; ++corner) {
            Vec3 p = centre + ((corner & 1) ? ax : -ax) + ((corner & 2) ? ay : -ay) + ((corner & 4) ? az : -az);
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    }
    const Vec3 centre = (lo + hi) / 2;
    size = hi - lo;
    frame = {reference, reference * centre};
}

CFrame pivotOf(const Model& model, const std::vector<std::shared_ptr<BasePart>>& parts) {
    if (std::shared_ptr<BasePart> primary = livePrimaryPart(model)) return primary->CFrame;
    CFrame frame;
    Vec3 size;
    boundingBoxOf(parts, Mat3::identity(), frame, size);
    return frame;
}

}  // namespace

void Model::getBoundingBox(CFrame& frame, Vec3& size) const {
    std::vector<std::shared_ptr<BasePart>> parts;
    collectParts(*this, parts);
    std::shared_ptr<BasePart> primary = livePrimaryPart(*this);
    boundingBoxOf(parts, primary ? primary->CFrame.rotation : Mat3::identity(), frame, size);
}

CFrame Model::getPivot() const {
    if (std::shared_ptr<BasePart> primary = livePrimaryPart(*this)) return primary->CFrame;
    std::vector<std::shared_ptr<BasePart>> parts;
    collectParts(*this, parts);
    return pivotOf(*this, parts);
}

void Model::pivotTo(const CFrame& target) {
    std::vector<std::shared_ptr<BasePart>> parts;
    collectParts(*this, parts);
    if (parts.empty()) return;
    requireFiniteFrame(target, "CFrame");
    const CFrame delta = target * pivotOf(*this, parts).inverse();
    // Every new frame is worked out and checked before any part moves, so a move whose arithmetic
    // overflows is refused whole instead of leaving the model half moved.
    std::vector<CFrame> moved(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        moved[i].rotation = delta.rotation * parts[i]->CFrame.rotation;
        moved[i].rotation.orthonormalize();
        moved[i].position = delta.rotation * parts[i]->CFrame.position + delta.position;
        requireFiniteFrame(moved[i], "CFrame");
    }
    for (std::size_t i = 0; i < parts.size(); ++i) parts[i]->setCFrame(moved[i]);
}

}  // namespace brivel
