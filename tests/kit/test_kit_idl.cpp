// The published listing is the one the type library writes.
#include "kdk_typelib.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(KitIdl, TheCommittedListingMatchesTheTypeLibrary)
{
    QFile file(QStringLiteral(KESTO_KDK_IDL));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "kit/kdk.idl is missing: cmake --build <dir> --target kdk_idl";
    EXPECT_EQ(QString::fromUtf8(file.readAll()).toStdString(), kesto::kdk::KdkIdl().toStdString());
}
