// Points HOME and the XDG folders at one temporary folder for the whole test program, so the
// user's Documents folder, the per-user folder and the user defaults are never the real ones.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class CloudTestHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_home->isValid());
        qputenv("HOME", QFile::encodeName(m_home->path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath("share")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath("config")));
    }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

[[maybe_unused]] ::testing::Environment *const home = ::testing::AddGlobalTestEnvironment(new CloudTestHome);

} // namespace
