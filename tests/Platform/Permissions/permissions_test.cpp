// The live checks behind screen capture and passing on clicks.

#include "Platform/Permissions/Permissions.h"
#include "fixtures/TestXServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace qm;

// Fixture from test::XServerTest; its xserver() gives the display name of a running test X server.
class PermissionsOnX11 : public test::XServerTest {};

TEST_F(PermissionsOnX11, ClicksCanBePassedOnWhereXTestAndXInputAre)
{
    // The test server's display is expected to offer both XTest and XInput, so the check passes
    // with empty missing and whatToDo texts.
    const permissions::Check check = permissions::accessibility(xserver().display());
    EXPECT_EQ(check.title, "Accessibility");
    EXPECT_TRUE(check.met);
    EXPECT_TRUE(check.missing.isEmpty());
    EXPECT_TRUE(check.whatToDo.isEmpty());
}

TEST(Permissions, WhatIsMissingAndWhatToDo)
{
    // The tests run on Qt's offscreen platform: capture is never allowed there.
    const permissions::Check offscreen = permissions::screenRecording();
    // No X server is expected at ":999", so this check fails because it cannot connect.
    const permissions::Check noServer = permissions::accessibility(":999");
    EXPECT_EQ(offscreen.title, "Screen Recording");
    EXPECT_FALSE(offscreen.met);
    EXPECT_TRUE(offscreen.missing.contains("\"offscreen\"")) << offscreen.missing.toStdString();
    EXPECT_TRUE(offscreen.whatToDo.contains("QT_QPA_PLATFORM")) << offscreen.whatToDo.toStdString();
    EXPECT_FALSE(noServer.met);
    EXPECT_TRUE(noServer.missing.contains("Could not connect to the X server")) << noServer.missing.toStdString();
    EXPECT_FALSE(noServer.whatToDo.isEmpty());

    // ScopedEnv sets XDG_SESSION_TYPE only for the rest of this scope, so the checks above still
    // see the real session type.
    test::ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
    // Under Wayland both checks begin with the Wayland message, even the one for ":999" whose
    // connection would also fail.
    for (const permissions::Check& check : {permissions::screenRecording(), permissions::accessibility(":999")}) {
        EXPECT_FALSE(check.met) << check.title.toStdString();
        EXPECT_TRUE(check.missing.startsWith("This is a Wayland session")) << check.missing.toStdString();
        EXPECT_TRUE(check.whatToDo.contains("X11 (Xorg) session")) << check.whatToDo.toStdString();
    }
}
