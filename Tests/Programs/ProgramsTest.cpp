// The shipped programs as processes beside an in-process game, over UDP on
// 127.0.0.1 and the game's own port 7777: a KorvexServer started here with a
// client of this process taking a place, and a headless Korvex joining a
// server of this process under the nick of "-name=". These tests hold the
// game's port, so they never run beside each other.

#include "Engine/TestSupport.h"
#include "Korvex/Support/NetBattle.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr uint16 GAME_PORT = 7777;

// A child process of this test, stopped and reaped at the end.
class FChild
{
public:
    // Standard error goes to ErrorFile when one is named.
    FChild(const std::vector<std::string>& Args, const KXTest::fs::path& Home,
           const KXTest::fs::path& ErrorFile = {})
    {
        std::vector<std::string> Env;
        for (char** Each = environ; *Each; ++Each)
            if (std::string(*Each).rfind("HOME=", 0) != 0)
                Env.emplace_back(*Each);
        Env.push_back("HOME=" + Home.string()); // its settings go to the scratch folder
        Env.push_back("SDL_VIDEODRIVER=dummy");
        Env.push_back("SDL_AUDIODRIVER=dummy");
        std::vector<char*> Argv;
        for (const std::string& Arg : Args)
            Argv.push_back(const_cast<char*>(Arg.c_str()));
        Argv.push_back(nullptr);
        std::vector<char*> Envp;
        for (std::string& Each : Env)
            Envp.push_back(Each.data());
        Envp.push_back(nullptr);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        if (!ErrorFile.empty())
            posix_spawn_file_actions_addopen(&Actions, 2, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        if (posix_spawn(&Pid, Args[0].c_str(), &Actions, nullptr, Argv.data(), Envp.data()) != 0)
            Pid = -1;
        posix_spawn_file_actions_destroy(&Actions);
    }
    ~FChild() { (void)Stop(); }
    // Waits up to Seconds for the program to end by itself; its exit status, or -1.
    int Wait(double Seconds)
    {
        int Status = 0;
        for (double Waited = 0.0; Pid > 0 && Waited < Seconds; Waited += 0.05)
        {
            if (waitpid(Pid, &Status, WNOHANG) == Pid)
            {
                Pid = -1;
                return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
            }
            usleep(50 * 1000);
        }
        return -1;
    }
    bool IsRunning() const { return Pid > 0; }
    // Asks the program to stop and answers its exit status (-1 when it had none).
    int Stop()
    {
        if (Pid <= 0)
            return -1;
        kill(Pid, SIGTERM);
        int Status = 0;
        for (int Waited = 0; Waited < 200; ++Waited)
        {
            if (waitpid(Pid, &Status, WNOHANG) == Pid)
            {
                Pid = -1;
                return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
            }
            usleep(50 * 1000);
        }
        kill(Pid, SIGKILL);
        waitpid(Pid, &Status, 0);
        Pid = -1;
        return -1;
    }

private:
    pid_t Pid = -1;
};

class ProgramsTest : public testing::Test, public KXTest::FNetBattle
{
protected:
    void SetUp() override { Dir = KXTest::MakeScratchDir(); }
    void TearDown() override { KXTest::RemoveScratchDir(Dir); }
    KXTest::fs::path Dir;
};

TEST_F(ProgramsTest, AClientOfThisProcessTakesAPlaceOnAKorvexServerProcess)
{
    FChild ServerProcess({KX_SERVER_EXE, "-team=0", "-side=2", "-players=1"}, Dir);
    ASSERT_TRUE(ServerProcess.IsRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // it builds its level and listens
    StartClientsOnly(Dir, GAME_PORT);
    KXTest::FNetClient* Able = nullptr;
    for (int32 Try = 0; Try < 10 && !(Able && Able->Controller()); ++Try)
    {
        Able = Join("Able", 0, "thompson");
        if (!Able->Controller())
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_NE(Able, nullptr);
    ASSERT_NE(Able->Controller(), nullptr);
    ASSERT_TRUE(StepUntil([&] { return Able->Body() && Able->Body()->bSetUp; }, 20000));
    EXPECT_EQ(Able->Body()->Team, 0);
    EXPECT_EQ(Able->Body()->Nick, "Able");
    EXPECT_EQ(ServerProcess.Stop(), 0);
}

TEST_F(ProgramsTest, AHeadlessKorvexProcessIsAdmittedUnderItsNick)
{
    ListenPort = GAME_PORT;
    ASSERT_TRUE(Start("-team=0 -side=2 -players=1 -nomenu kxfixed", Dir));
    FChild Game({KX_GAME_EXE, "-join=127.0.0.1", "-name=Sarge", "-nomenu"}, Dir);
    ASSERT_TRUE(Game.IsRunning());
    const auto Admitted = [&]
    {
        for (APlayerController* Each : ServerWorld->GetPlayerControllers())
            if (const AKXPlayerController* Controller = Cast<AKXPlayerController>(Each))
                if (Controller->Nick == "Sarge")
                    return true;
        return false;
    };
    EXPECT_TRUE(StepUntil(Admitted, 20000));
    (void)Game.Stop();
}
TEST_F(ProgramsTest, AKorvexServerThatCannotListenSaysSoAndFails)
{
    ListenPort = GAME_PORT; // this process holds the game's port
    ASSERT_TRUE(Start("-team=0 -nomenu kxfixed", Dir));
    const KXTest::fs::path Errors = Dir / "server.err";
    FChild Second({KX_SERVER_EXE}, Dir, Errors);
    ASSERT_TRUE(Second.IsRunning());
    EXPECT_EQ(Second.Wait(30.0), 1);
    std::ifstream In(Errors);
    std::stringstream Text;
    Text << In.rdbuf();
    EXPECT_EQ(Text.str(), "KorvexServer: cannot listen on UDP port 7777: another server holds it.\n");
}
} // namespace
