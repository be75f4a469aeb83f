// The web post control against the loopback server's reply records: the form
// string sent, rejections with and without a message, failures, a reply that
// asks to post again after 5 s of frame time, the scheme and port chosen, and
// a page left while its post runs.
#include "WebFormFixture.h"

#include <gtest/gtest.h>

#include "core/web/CWebIO.h"
#include "core/web/curl/CWebIOCurl.h"
#include "support/ChildProcess.h"
#include "forms/pages/CFormDisplayControls.h"
#include "forms/pages/CFormManagerWindow.h"
#include "forms/web/CFormWebActions.h"
#include "forms/web/CFormWebPostFormControl.h"
#include "graphics/frames/CFrame.h"

namespace
{

struct PostSetup
{
    std::string path;      // "Submit To Path"
    bool secure = false;   // "Send Securely"
    std::string port = ""; // "Port Number"; empty: the server's
};

std::string PostControl(PostSetup const& s)
{
    std::string text = "CFormWebPostFormControl\n{\nControl Name=Post\nServer Name=127.0.0.1\n";
    text += "Port Number=" + (s.port.empty() ? std::to_string(ServerPort()) : s.port) + "\n";
    text += std::string("Send Securely=") + (s.secure ? "1" : "0") + "\n";
    text += "Submit To Path=" + s.path + "\n";
    text += "Name Of Status Form Static Control=Status\n";
    text += "Name Of Repost Message Form Static Control=Repost\n";
    text += LogAction("Server Rejected Action", "rejected");
    text += LogAction("Form Post Failed Action", "failed");
    text += "Name Of Reject Error Display Static Control=Reject\n";
    return text + "}\n";
}

std::string PostForm(PostSetup const& s)
{
    return Form({Page("Main", {PostControl(s), Static("Status", "idle"), Static("Repost", "no repost"),
                               Static("Reject", "Please try again")}),
                 Page("Other", {Static("Nothing")})});
}

bool StartPost(char const* control = "Post")
{
    CFormActionInitiateWebPostForm action;
    action.m_ControlName = control;
    return action.Execute();
}

class WebPost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Server().IsRunning()) << "the loopback server did not start (python3?)";
    }
    CFormWebPostFormControl* Control() { return TemplateSafeCast<CFormWebPostFormControl>(w.Find("Post")); }
    bool UntilRun()
    {
        return w.FramesUntil([&] { return !g_WebRuns.empty(); });
    }

    WebHost w;
};

TEST_F(WebPost, RejectionShowsTheServersMessageAndRunsItsActionOnce)
{
    // The server's message is the form string it received.
    ASSERT_TRUE(w.Show(PostForm({"/reply?echo=1&mode=1"})));
    w.host->m_FormString = "name=Ann%20Lee&game=Comet";
    ASSERT_TRUE(StartPost());
    ASSERT_TRUE(UntilRun());
    for (int i = 0; i < 10; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "rejected");
    EXPECT_EQ(w.StaticText("Reject"), "name=Ann%20Lee&game=Comet");
    EXPECT_EQ(w.StaticText("Repost"), "no repost");
    EXPECT_TRUE(Control()->GetWindow()->IsDone());
}

TEST_F(WebPost, RejectionModesAndMessagesTable)
{
    struct Case
    {
        char const* path;
        char const* runs;
        char const* reject; // the reject static's text afterwards
    } const cases[] = {
        {"/reply?mode=1&message=Name%20taken", "rejected", "Name taken"},
        {"/reply?mode=0&message=No", "rejected", "No"},
        {"/reply?mode=-7&message=Closed", "rejected", "Closed"},
        {"/reply?mode=3&message=Caf%C3%A9", "rejected", "Caf\xE9"}, // UTF-8 in, Latin-1 text
        // An empty message restores the static's default text.
        {"/reply?mode=1&message=", "rejected", "Please try again"},
        // No record: the post failed, the reject static is untouched.
        {"/reply?raw=", "failed", "changed"},
        {"/reply?raw=%3Chtml%3EError%3C/html%3E", "failed", "changed"},
        {"/reply?raw=QVReply/1%201%2010%0Ashort", "failed", "changed"},
        {"/status?code=500", "failed", "changed"},
        {"/nosuchroute", "failed", "changed"},
        {"/body?size=9000", "failed", "changed"}, // longer than any reply record
    };
    ASSERT_TRUE(w.Show(PostForm({"/"})));
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.path);
        g_WebRuns.clear();
        TemplateSafeCast<CFormStaticControl>(w.Find("Reject"))->SetText(CJString("changed"));
        Control()->m_SubmitToPath = c.path;
        ASSERT_TRUE(StartPost());
        ASSERT_TRUE(UntilRun());
        for (int i = 0; i < 5; ++i)
            w.Frame();
        EXPECT_EQ(WebRuns(), c.runs);
        EXPECT_EQ(w.StaticText("Reject"), c.reject);
    }
}

TEST_F(WebPost, PostAgainAfterFiveSecondsOfFrameTime)
{
    // The first answer asks to post again, the second rejects.
    std::string const key = FreshKey("again");
    ASSERT_TRUE(
        w.Show(PostForm({"/reply?key=" + key + "&mode=2&message=Busy%2C%20wait&mode=1&message=Refused"})));
    w.host->m_FormString = "a=1";
    ASSERT_TRUE(StartPost());
    ASSERT_TRUE(w.FramesUntil([&] { return w.StaticText("Repost") == "Busy, wait"; }));
    CJWebPostFormWindow* window = Control()->GetWindow();
    EXPECT_FALSE(window->IsDone());
    EXPECT_FLOAT_EQ(window->GetRepostCountdown(), 5.0f);
    std::string const status = w.StaticText("Status");

    // Frame times add up to 5.0 s before the form goes again: 3.75 s is not
    // enough, and the status stays as it was while the form waits.
    for (int i = 0; i < 3; ++i)
        w.Frame(1.25f);
    EXPECT_FLOAT_EQ(window->GetRepostCountdown(), 1.25f);
    EXPECT_EQ(w.StaticText("Status"), status);
    EXPECT_EQ(WebRuns(), "");
    w.Frame(1.25f);
    EXPECT_FLOAT_EQ(window->GetRepostCountdown(), -1.0f);
    ASSERT_TRUE(UntilRun());
    for (int i = 0; i < 5; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "rejected");
    EXPECT_EQ(w.StaticText("Reject"), "Refused");
    EXPECT_EQ(w.StaticText("Repost"), "Busy, wait");
}

TEST_F(WebPost, ManySmallFramesAlsoMakeFiveSeconds)
{
    std::string const key = FreshKey("small");
    ASSERT_TRUE(w.Show(PostForm({"/reply?key=" + key + "&mode=2&message=Later&mode=1&message=Done"})));
    ASSERT_TRUE(StartPost());
    ASSERT_TRUE(w.FramesUntil([&] { return w.StaticText("Repost") == "Later"; }));
    // 0.5 s is exact in binary: nine frames leave 0.5 s, the tenth posts.
    for (int i = 0; i < 9; ++i)
        w.Frame(0.5f);
    EXPECT_FLOAT_EQ(Control()->GetWindow()->GetRepostCountdown(), 0.5f);
    w.Frame(0.5f);
    EXPECT_FLOAT_EQ(Control()->GetWindow()->GetRepostCountdown(), -1.0f);
    ASSERT_TRUE(UntilRun());
    EXPECT_EQ(WebRuns(), "rejected");
    EXPECT_EQ(w.StaticText("Reject"), "Done");
}

TEST_F(WebPost, ANewPostAfterARejectionIsJudgedByItsOwnReply)
{
    ASSERT_TRUE(w.Show(PostForm({"/reply?mode=1&message=First"})));
    ASSERT_TRUE(StartPost());
    ASSERT_TRUE(UntilRun());
    EXPECT_EQ(WebRuns(), "rejected");
    g_WebRuns.clear();
    Control()->m_SubmitToPath = "/reply?raw=nothing";
    ASSERT_TRUE(StartPost());
    ASSERT_TRUE(UntilRun());
    for (int i = 0; i < 5; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "failed");
    EXPECT_EQ(w.StaticText("Reject"), "First");
}

TEST_F(WebPost, SchemeComesFromSendSecurelyAndThePortGoesIntoTheAddress)
{
    // The loopback server speaks plain http on its port: a secure post to it
    // fails its handshake, a plain one reaches it.
    struct Case
    {
        bool secure;
        char const* runs;
    } const cases[] = {{false, "rejected"}, {true, "failed"}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.secure);
        PostSetup setup;
        setup.path = "/reply?mode=1&message=Reached";
        setup.secure = c.secure;
        g_WebRuns.clear();
        ASSERT_TRUE(w.Show(PostForm(setup)));
        ASSERT_TRUE(StartPost());
        ASSERT_TRUE(UntilRun());
        EXPECT_EQ(WebRuns(), c.runs);
    }
    // "Default Port" reads back as the named value and means the scheme's port.
    PostSetup setup;
    setup.port = "Default Port";
    ASSERT_TRUE(w.Show(PostForm(setup)));
    EXPECT_EQ(Control()->m_PortNumber, 0xFFFFFFFFu);
    EXPECT_EQ(CWebIO::BuildPostUrl("127.0.0.1", Control()->m_PortNumber, true, "/p"),
              CJString("https://127.0.0.1/p"));
}

TEST_F(WebPost, LeavingThePageCancelsThePostWithoutReport)
{
    std::string const key = FreshKey("postleave");
    ASSERT_TRUE(w.Show(PostForm({"/gate?size=20000&first=100&key=" + key})));
    ASSERT_TRUE(StartPost());
    // The client's status is shown while the post runs (a quick post may
    // end before the first frame looks: the gate holds this one).
    ASSERT_TRUE(w.FramesUntil([&] { return w.StaticText("Status") == "Receiving Response"; }));
    w.host->GotoPage(CJString("Other"));
    for (int i = 0; i < 10; ++i)
        w.Frame();
    EXPECT_TRUE(CWebIO::Instance()->IsFinishedTransferingData());
    OpenGate(key);
    for (int i = 0; i < 10; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "");
}

TEST_F(WebPost, LeavingThePageWhileAPostWaitsStopsIt)
{
    std::string const key = FreshKey("waitleave");
    ASSERT_TRUE(w.Show(PostForm({"/reply?key=" + key + "&mode=2&message=Wait&mode=1&message=Again"})));
    ASSERT_TRUE(StartPost());
    ASSERT_TRUE(w.FramesUntil([&] { return w.StaticText("Repost") == "Wait"; }));
    w.host->GotoPage(CJString("Other"));
    for (int i = 0; i < 10; ++i)
        w.Frame(1.0f);
    EXPECT_EQ(WebRuns(), "");
    EXPECT_TRUE(CWebIO::Instance()->IsFinishedTransferingData());
}

TEST_F(WebPost, StartActionNeedsAPostControl)
{
    ASSERT_TRUE(w.Show(PostForm({"/reply?mode=1&message=x"})));
    EXPECT_FALSE(StartPost(""));
    EXPECT_FALSE(StartPost("Missing"));
    EXPECT_FALSE(StartPost("Status")); // a static text
    // A post control whose page is not shown: true, and nothing is sent.
    w.host->GotoPage(CJString("Other"));
    w.Frame();
    EXPECT_TRUE(StartPost());
    for (int i = 0; i < 5; ++i)
        w.Frame();
    EXPECT_EQ(WebRuns(), "");
}

} // namespace

namespace
{

TEST(WebPostTls, SendSecurelyPostsOverHttpsToThePortGiven)
{
    TempDir dir;
    bool const made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                  "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                  "-keyout", dir.Path("key.pem"), "-out", dir.Path("cert.pem")})
                          .exitCode == 0;
    ASSERT_TRUE(made) << "openssl could not make a certificate";
    CLoopbackServer tls({"--tls-cert", dir.Path("cert.pem"), "--tls-key", dir.Path("key.pem")});
    ASSERT_TRUE(tls.IsRunning());
    CWebIOCurl* client = dynamic_cast<CWebIOCurl*>(CWebIO::Instance());
    ASSERT_NE(client, nullptr);
    client->SetCertificateAuthorityFile(dir.Path("cert.pem").c_str());

    struct Case
    {
        bool secure;
        char const* runs;
    } const cases[] = {{true, "rejected"}, {false, "failed"}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.secure);
        WebHost w;
        PostSetup setup;
        setup.path = "/reply?echo=1&mode=1";
        setup.secure = c.secure;
        setup.port = std::to_string(tls.GetPort());
        ASSERT_TRUE(w.Show(PostForm(setup)));
        w.host->m_FormString = "over=tls";
        ASSERT_TRUE(StartPost());
        ASSERT_TRUE(w.FramesUntil([&] { return !g_WebRuns.empty(); }));
        EXPECT_EQ(WebRuns(), c.runs);
        if (c.secure)
        {
            EXPECT_EQ(w.StaticText("Reject"), "over=tls");
        }
    }
    client->SetCertificateAuthorityFile(nullptr);
}

} // namespace
