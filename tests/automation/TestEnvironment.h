// Shared by the automation tests: a private registration store and the program's folder.
#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace automation_test {

// Points XDG_CONFIG_HOME at a temporary folder for the life of the fixture.
class PrivateConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
            m_saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    }
    void TearDown() override
    {
        if (m_saved)
            qputenv("XDG_CONFIG_HOME", *m_saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }
    QString storePath() const { return configHome() + QStringLiteral("/Vantrel Speech/registry.conf"); }

    QTemporaryDir m_dir;
    std::optional<QByteArray> m_saved;
};

inline QString programDirectory() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath(); }

} // namespace automation_test
