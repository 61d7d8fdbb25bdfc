// The program's resources as the running executable carries them. Wine registers every common control whatever the
// manifest says, so the manifest is checked here as text.
#include "resource.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies a resource out of the executable as raw bytes; the length comes from SizeofResource
// because resource data need not end in a zero. A missing resource gives an empty string.
std::string ResourceText(LPCWSTR type, int id)
{
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const char* data = static_cast<const char*>(::LockResource(loaded));
    return data ? std::string(data, ::SizeofResource(module, found)) : std::string{};
}

TEST(ResourcesTest, TheManifestAsksForCommonControlsSixAndTheCallersRights)
{
    // Type 24 is RT_MANIFEST, and number 1 is the manifest Windows applies when it starts an
    // executable.
    const std::string manifest = ResourceText(MAKEINTRESOURCEW(24), 1);
    ASSERT_FALSE(manifest.empty()) << "no manifest resource 1";
    EXPECT_NE(std::string::npos, manifest.find("name=\"Microsoft.Windows.Common-Controls\""));
    EXPECT_NE(std::string::npos, manifest.find("version=\"6.0.0.0\""));
    EXPECT_NE(std::string::npos, manifest.find("level=\"asInvoker\""));
}

TEST(ResourcesTest, TheDialogsMenuAndIconExist)
{
    HMODULE module = ::GetModuleHandleW(nullptr);
    // Type 5 is RT_DIALOG; the lookup proves that each template is there without creating a
    // window.
    for (int dialog : {142, 143, 144, 145, 146, 101, 20001, 10000}) {
        EXPECT_NE(nullptr, ::FindResourceW(module, MAKEINTRESOURCEW(dialog), MAKEINTRESOURCEW(5))) << dialog;
    }
    HMENU menu = ::LoadMenuW(module, MAKEINTRESOURCEW(101));
    EXPECT_NE(nullptr, menu);
    if (menu) ::DestroyMenu(menu);
    EXPECT_NE(nullptr, ::FindResourceW(module, MAKEINTRESOURCEW(103), MAKEINTRESOURCEW(14))) << "icon group 103";
    // Finding the group (type 14, RT_GROUP_ICON) does not prove that an image loads from it.
    // Without LR_SHARED the handle belongs to this test, which destroys it.
    HICON small = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(103), IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(nullptr, small);
    if (small) ::DestroyIcon(small);
}

}  // namespace
