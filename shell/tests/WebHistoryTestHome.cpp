// Points the per-user folders at a temporary folder for the whole test program, so that no test
// of the menus or notices writes into the real home folder.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class MenusHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", (m_dir->path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir->path() + "/config").toUtf8());
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

const auto *const kHome = ::testing::AddGlobalTestEnvironment(new MenusHomeEnvironment);

} // namespace
