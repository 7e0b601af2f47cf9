// The whole class catalogue: every script-visible class with its base, creatability and
// service flag, and nothing else.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ClassRegistry.h"
#include "core/Instance.h"

namespace brivel {
namespace {

struct ClassRow {
    const char* name;
    const char* base;  // "" for the root
    bool creatable;
    bool service;
};

// In registration order: world classes, then the user-interface classes.
const ClassRow kCatalogue[] = {
    {"Instance", "", false, false},
    {"DataModel", "Instance", false, false},
    {"Folder", "Instance", true, false},
    {"Configuration", "Instance", true, false},
    {"ReplicatedStorage", "Instance", true, true},
    {"ReplicatedFirst", "Instance", true, true},
    {"ServerScriptService", "Instance", true, true},
    {"ServerStorage", "Instance", true, true},
    {"StarterGui", "Instance", true, true},
    {"HttpService", "Instance", true, true},
    {"SoundService", "Instance", true, true},
    {"StarterPlayerScripts", "Instance", true, false},
    {"StarterCharacterScripts", "Instance", true, false},
    {"PlayerScripts", "Instance", true, false},
    {"StarterPlayer", "Instance", true, true},
    {"Debris", "Instance", true, true},
    {"Model", "Instance", true, false},
    {"Workspace", "Model", true, true},
    {"BasePart", "Instance", false, false},
    {"Part", "BasePart", true, false},
    {"SpawnLocation", "Part", true, false},
    {"WedgePart", "BasePart", true, false},
    {"MeshPart", "BasePart", true, false},
    {"Camera", "Instance", true, false},
    {"JointInstance", "Instance", false, false},
    {"Weld", "JointInstance", true, false},
    {"Motor6D", "JointInstance", true, false},
    {"WeldConstraint", "Instance", true, false},
    {"PointLight", "Instance", true, false},
    {"ForceField", "Instance", true, false},
    {"Lighting", "Instance", true, true},
    {"Players", "Instance", true, true},
    {"Player", "Instance", true, false},
    {"RunService", "Instance", true, true},
    {"UserInputService", "Instance", true, true},
    {"InputObject", "Instance", false, false},
    {"Mouse", "Instance", false, false},
    {"LuaSourceContainer", "Instance", false, false},
    {"BaseScript", "LuaSourceContainer", false, false},
    {"Script", "BaseScript", true, false},
    {"LocalScript", "BaseScript", true, false},
    {"ModuleScript", "LuaSourceContainer", true, false},
    {"RemoteEvent", "Instance", true, false},
    {"UnreliableRemoteEvent", "RemoteEvent", true, false},
    {"RemoteFunction", "Instance", true, false},
    {"BindableEvent", "Instance", true, false},
    {"BindableFunction", "Instance", true, false},
    {"ValueBase", "Instance", false, false},
    {"StringValue", "ValueBase", true, false},
    {"NumberValue", "ValueBase", true, false},
    {"IntValue", "ValueBase", true, false},
    {"BoolValue", "ValueBase", true, false},
    {"ObjectValue", "ValueBase", true, false},
    {"Vector3Value", "ValueBase", true, false},
    {"CFrameValue", "ValueBase", true, false},
    {"Color3Value", "ValueBase", true, false},
    {"Humanoid", "Instance", true, false},
    {"Animator", "Instance", true, false},
    {"Animation", "Instance", true, false},
    {"AnimationTrack", "Instance", false, false},
    {"Sound", "Instance", true, false},
    {"TweenService", "Instance", true, true},
    {"Tween", "Instance", false, false},
    {"PlayerGui", "Instance", true, false},
    {"GuiService", "Instance", true, true},
    {"GuiBase2d", "Instance", false, false},
    {"ScreenGui", "GuiBase2d", true, false},
    {"GuiObject", "GuiBase2d", false, false},
    {"GuiButton", "GuiObject", false, false},
    {"Frame", "GuiObject", true, false},
    {"TextLabel", "GuiObject", true, false},
    {"TextButton", "GuiButton", true, false},
    {"TextBox", "GuiObject", true, false},
    {"ImageLabel", "GuiObject", true, false},
    {"ImageButton", "GuiButton", true, false},
    {"ScrollingFrame", "GuiObject", true, false},
    {"UIComponent", "Instance", false, false},
    {"UILayout", "UIComponent", false, false},
    {"UIListLayout", "UILayout", true, false},
    {"UIPadding", "UIComponent", true, false},
    {"UICorner", "UIComponent", true, false},
    {"UIStroke", "UIComponent", true, false},
    {"Attachment", "Instance", true, false},
};

TEST(Catalogue, TableListsEightyThreeClassesBasesFirst) {
    ASSERT_EQ(std::size(kCatalogue), 83u);
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < std::size(kCatalogue); ++i) {
        const ClassRow& row = kCatalogue[i];
        EXPECT_TRUE(index.emplace(row.name, i).second) << "duplicate " << row.name;
        if (*row.base) {
            auto base = index.find(row.base);
            EXPECT_TRUE(base != index.end()) << row.name << " listed before its base " << row.base;
        }
    }
}

TEST(Catalogue, EveryClassHasItsBaseCreatabilityAndServiceFlag) {
    for (const ClassRow& row : kCatalogue) {
        SCOPED_TRACE(row.name);
        ClassInfo* info = ClassRegistry::find(row.name);
        ASSERT_NE(info, nullptr) << "not registered";
        EXPECT_EQ(info->name, row.name);
        if (*row.base) {
            ASSERT_NE(info->base, nullptr);
            EXPECT_EQ(info->base->name, row.base);
            EXPECT_TRUE(info->isA(row.base));
        } else {
            EXPECT_EQ(info->base, nullptr);
        }
        // Every chain ends at Instance.
        const ClassInfo* root = info;
        for (int depth = 0; root->base && depth < 16; ++depth) root = root->base;
        EXPECT_EQ(root->name, "Instance");
        EXPECT_EQ(info->isService, row.service);

        std::shared_ptr<Instance> instance = ClassRegistry::create(row.name);
        EXPECT_EQ(instance != nullptr, row.creatable);
        EXPECT_EQ(static_cast<bool>(info->factory), row.creatable);
        if (instance) {
            EXPECT_EQ(&instance->classInfo(), info);
            EXPECT_EQ(instance->className(), row.name);
            EXPECT_EQ(instance->Name, row.name);
        }
    }
}

TEST(Catalogue, HoldsNoClassOutsideTheTable) {
    std::set<std::string> listed;
    for (const ClassRow& row : kCatalogue) listed.insert(row.name);
    const std::vector<ClassInfo*> all = ClassRegistry::all();
    for (const ClassInfo* info : all) EXPECT_EQ(listed.count(info->name), 1u) << info->name;
    EXPECT_EQ(all.size(), 83u);
}

TEST(Catalogue, UnknownNamesFindAndCreateNothing) {
    for (const char* name : {"", "frame", "Frame ", "UILayouts", "TextProps", "ImageProps"}) {
        EXPECT_EQ(ClassRegistry::find(name), nullptr) << name;
        EXPECT_EQ(ClassRegistry::create(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace brivel
