// Instances a script makes and lets go of while an ObjectValue among them names itself or an
// ancestor: nothing outside the group holds them, so they go.
#include "HostFixture.h"
#include "classes/ValueObjects.h"
#include "core/ClassRegistry.h"

namespace brivel::test {
namespace {

class ObjectValueLifeTest : public HostFixture {};

TEST_F(ObjectValueLifeTest, ScriptValuesNamingThemselvesAreFreed) {
    const struct {
        const char* name;
        const char* source;
    } cases[] = {
        {"a value naming itself", "local o = Instance.new('ObjectValue') o.Value = o getInstance('Watch').Value = o"},
        {"a value naming its model",
         "local m = Instance.new('Model') local p = Instance.new('Part') p.Parent = m "
         "local o = Instance.new('ObjectValue') o.Parent = p o.Value = m getInstance('Watch').Value = m"},
    };
    auto watch = std::dynamic_pointer_cast<ObjectValue>(ClassRegistry::create("ObjectValue"));
    ASSERT_NE(watch, nullptr);
    watch->setName("Watch");
    watch->setParent(game->findService("Workspace"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(c.source), "");
        std::weak_ptr<Instance> made = watch->getProperty("Value").asInstance();
        ASSERT_FALSE(made.expired());
        ASSERT_EQ(run("getInstance('Watch').Value = nil collectgarbage('collect') collectgarbage('collect')"), "");
        EXPECT_TRUE(made.expired());
    }
}

}  // namespace
}  // namespace brivel::test
