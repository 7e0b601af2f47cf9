#include "studio/shell/EditCameraRecord.h"

#include <nlohmann/json.hpp>

namespace studio {

nlohmann::json editCameraRecord(const EditCameraPose& pose) {
    return nlohmann::json{{"position", {pose.position.x, pose.position.y, pose.position.z}},
                          {"yaw", pose.yaw},
                          {"pitch", pose.pitch}};
}

bool readEditCameraRecord(const nlohmann::json& record, EditCameraPose& pose) {
    if (!record.is_object()) return false;
    const auto position = record.find("position");
    if (position == record.end() || !position->is_array() || position->size() != 3) return false;
    for (const nlohmann::json& number : *position) {
        if (!number.is_number()) return false;
    }
    const auto yaw = record.find("yaw");
    const auto pitch = record.find("pitch");
    if ((yaw != record.end() && !yaw->is_number()) || (pitch != record.end() && !pitch->is_number())) return false;
    pose.position = {(*position)[0].get<double>(), (*position)[1].get<double>(), (*position)[2].get<double>()};
    pose.yaw = yaw != record.end() ? yaw->get<double>() : 0.0;
    pose.pitch = pitch != record.end() ? pitch->get<double>() : -0.4;
    return true;
}

}  // namespace studio
