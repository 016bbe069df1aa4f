// Per-thread error information and the text form of GUIDs.
#include "ComSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace kesto::automation;

namespace {

// Takes the thread's error information. The result is null when none is set.
ComPtr<IErrorInfo> takeError()
{
    ComPtr<IErrorInfo> info;
    GetErrorInfo(0, info.Put());
    return info;
}

// Calls any of IErrorInfo's BSTR getters through a member pointer. BStr frees the string when it
// goes out of scope.
QString text(HRESULT (IErrorInfo::*getter)(BSTR *), IErrorInfo *info)
{
    BStr s;
    (info->*getter)(s.Put());
    return s.ToQString();
}

class ErrorInfoTest : public ::testing::Test {
protected:
    // Clears this thread's error information so that the next test starts with none.
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorInfoTest, SetErrorTextReturnsTheCodeAndFillsTheInformation)
{
    const HRESULT failure = static_cast<HRESULT>(0x80041234);
    // SetErrorText returns its code unchanged, so a member can fail with a single return of its
    // result.
    EXPECT_EQ(SetErrorText(failure, u"Disk on fire", u"Test.Source", 12), failure);
    ComPtr<IErrorInfo> info = takeError();
    ASSERT_TRUE(info);
    EXPECT_EQ(text(&IErrorInfo::GetDescription, info.Get()), QStringLiteral("Disk on fire"));
    EXPECT_EQ(text(&IErrorInfo::GetSource, info.Get()), QStringLiteral("Test.Source"));
    EXPECT_EQ(text(&IErrorInfo::GetHelpFile, info.Get()), QString());
    DWORD context = 0;
    info->GetHelpContext(&context);
    EXPECT_EQ(context, 12u);
    // guid starts out non-zero to show that GetGUID writes GUID_NULL.
    GUID guid{1, 2, 3, {}};
    info->GetGUID(&guid);
    EXPECT_EQ(guid, GUID_NULL);
}

TEST_F(ErrorInfoTest, GetHandsTheInformationOverAndClearsIt)
{
    SetErrorText(E_FAIL, u"once", nullptr);
    IErrorInfo *first = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &first), S_OK);
    ASSERT_NE(first, nullptr);
    // second is preset to a non-null value to show that the empty case writes null as well as
    // returning S_FALSE.
    IErrorInfo *second = reinterpret_cast<IErrorInfo *>(1);
    EXPECT_EQ(GetErrorInfo(0, &second), S_FALSE);
    EXPECT_EQ(second, nullptr);
    first->Release();
}

TEST_F(ErrorInfoTest, SettingNullClears)
{
    SetErrorText(E_FAIL, u"stale", nullptr);
    SetErrorInfo(0, nullptr);
    EXPECT_FALSE(takeError());
}

TEST_F(ErrorInfoTest, InformationIsPerThread)
{
    SetErrorText(E_FAIL, u"main thread", nullptr);
    HRESULT seenOnWorker = S_OK;
    // The worker sees none of the main thread's information. Its own SetErrorText does not replace
    // the main thread's, which still reads "main thread" afterwards.
    std::thread worker([&] {
        IErrorInfo *info = nullptr;
        seenOnWorker = GetErrorInfo(0, &info);
        SetErrorText(E_FAIL, u"worker thread", nullptr);
    });
    worker.join();
    EXPECT_EQ(seenOnWorker, S_FALSE);
    ComPtr<IErrorInfo> info = takeError();
    ASSERT_TRUE(info);
    EXPECT_EQ(text(&IErrorInfo::GetDescription, info.Get()), QStringLiteral("main thread"));
}

TEST_F(ErrorInfoTest, ThreadEndReleasesItsInformation)
{
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.Put()), S_OK);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(IID_IErrorInfo, &info), S_OK);
    // The worker's thread slot takes a reference to info and then the thread ends.
    std::thread worker([&] { SetErrorInfo(0, info.Get()); });
    worker.join();
    info->AddRef();
    // A count of 2 after the round trip shows that the reference taken by the finished thread was
    // released.
    EXPECT_EQ(info->Release(), 2u); // ours and the one behind `create`
}

TEST_F(ErrorInfoTest, CreatedObjectAnswersBothInterfaces)
{
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.Put()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(u"described"));
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(IID_IErrorInfo, &info), S_OK);
    EXPECT_EQ(text(&IErrorInfo::GetDescription, info.Get()), QStringLiteral("described"));
    ComPtr<IUnknown> a;
    ComPtr<IUnknown> b;
    create.As(IID_IUnknown, &a);
    info.As(IID_IUnknown, &b);
    // Both interfaces report the same IUnknown, so they are one object, and IDispatch is refused.
    EXPECT_EQ(a.Get(), b.Get());
    ComPtr<IDispatch> none;
    EXPECT_EQ(info.As(IID_IDispatch, &none), E_NOINTERFACE);
}

TEST(GuidTextTest, RoundTrip)
{
    const GUID cases[] = {
        GUID_NULL,
        IID_IDispatch,
        IID_IConnectionPoint,
        {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
    };
    for (const GUID &g : cases) {
        OLECHAR buffer[39];
        // 39 is the 38 characters of the braced form plus the terminator. Reading the text back
        // must give the same GUID.
        ASSERT_EQ(StringFromGUID2(g, buffer, 39), 39);
        GUID back{};
        EXPECT_EQ(CLSIDFromString(buffer, &back), S_OK);
        EXPECT_EQ(back, g);
    }
}

TEST(GuidTextTest, UpperCaseWithBraces)
{
    OLECHAR buffer[64];
    EXPECT_EQ(StringFromGUID2({0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}}, buffer, 64), 39);
    EXPECT_EQ(std::u16string(buffer), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(GuidToString(IID_IDispatch), QStringLiteral("{00020400-0000-0000-C000-000000000046}"));
}

TEST(GuidTextTest, BufferTooSmallGivesZero)
{
    OLECHAR buffer[38];
    // One element short of 39 fails and returns 0.
    EXPECT_EQ(StringFromGUID2(IID_IDispatch, buffer, 38), 0);
}

TEST(GuidTextTest, LowerCaseDigitsAreRead)
{
    GUID g{};
    // Lower-case hex digits are read.
    EXPECT_EQ(CLSIDFromString(u"{b196b286-bab4-101a-b69c-00aa00341d07}", &g), S_OK);
    EXPECT_EQ(g, IID_IConnectionPoint);
}

TEST(GuidTextTest, BadTextIsRefused)
{
    const char16_t *cases[] = {
        u"",
        u"B196B286-BAB4-101A-B69C-00AA00341D07",     // no braces
        u"{B196B286-BAB4-101A-B69C-00AA00341D0}",    // a digit short
        u"{B196B286-BAB4-101A-B69C-00AA00341D077}",  // a digit more
        u"{B196B286-BAB4-101A-B69C-00AA00341D07}x",  // text after it
        u"{B196B286+BAB4-101A-B69C-00AA00341D07}",   // separator
        u"{G196B286-BAB4-101A-B69C-00AA00341D07}",   // not hex
        u"{B196B286-BAB4-101A-B69C-00AA 0341D07}",   // blank
        u"{B196B286-BAB4-101AB69C-00AA00341D07A}",   // separator moved
    };
    // Each malformed text is refused, and the output GUID is set to GUID_NULL rather than left as
    // it was.
    for (const char16_t *text : cases) {
        GUID g = IID_IDispatch;
        EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING) << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(g, GUID_NULL);
    }
    GUID g{};
    // A null string is refused with the same code.
    EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
}

} // namespace
