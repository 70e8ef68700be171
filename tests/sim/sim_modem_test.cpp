/*
 * Drives a simulated modem and its trackers end to end over a serial link. SimFixture supplies sim
 * and openPort()/connected(). Each test scripts the simulator (registration, dial results, faults,
 * extra trackers), talks AT commands over the port, and checks both the bytes read and what the
 * simulator logged (linesReceived, trackerCommands, sessions, calls). After CONNECT the same port
 * carries tracker commands, answered without echo, until the call ends by escape, a fault or
 * closing the port. The last test builds its own three-line Simulator whose lines share one fleet
 * of trackers.
 */
#include "SimPort.h"

#include <QFileInfo>

using namespace simtest;
using t3sim::DialResult;

TEST_F(SimFixture, AtSequenceUpToConnectWithRegistrationDelay)
{
    // With 300, false the first AT+CREG? still reports 0,2 and a later one 0,1; the poll below
    // allows up to 3000 ms for that change.
    sim->setRegistration(300, false);
    auto port = openPort();
    // In command mode each reply starts with the echoed command and its carriage return, then
    // "\r\nOK\r\n".
    EXPECT_EQ(port->command("ATZ"), QByteArray("ATZ\r\r\nOK\r\n"));
    EXPECT_EQ(port->command("AT"), QByteArray("AT\r\r\nOK\r\n"));
    EXPECT_TRUE(port->command("AT+CREG?").contains("\r\n+CREG: 0,2\r\n"));
    ASSERT_TRUE(t3sim::Simulator::waitUntil(
        [&] { return port->command("AT+CREG?").contains("+CREG: 0,1\r\n"); }, 3000));
    EXPECT_TRUE(port->command("AT+CBST=7,0,1").endsWith("\r\nOK\r\n"));
    // Written raw rather than through dial(), so readUntil can wait for the CONNECT line itself.
    port->write("ATD \r\n");
    EXPECT_TRUE(port->readUntil({"CONNECT 9600"}).endsWith("\r\nCONNECT 9600\r\n"));
    EXPECT_TRUE(sim->callUp());

    // Behind the call the tracker answers, with no modem echo.
    EXPECT_EQ(port->command("+v"), QByteArray("v>REV 07.600.070\r\nOK\r\n"));
    // The modem log keeps every line in order: the AT commands before the call and the tracker
    // command after it. trackerCommands holds only the latter.
    const QList<QByteArray> expected = {"ATZ", "AT", "AT+CREG?"};
    EXPECT_EQ(sim->linesReceived().mid(0, 3), expected);
    EXPECT_EQ(sim->linesReceived().last(), QByteArray("+v"));
    EXPECT_EQ(sim->trackerCommands(), QList<QByteArray>{"+v"});
}

TEST_F(SimFixture, ASilentModemAnswersNothingButHearsEverything)
{
    t3sim::ModemConfig mc = sim->modemConfig();
    mc.silent = true;
    sim->setModemConfig(mc);
    auto port = openPort();
    port->write("ATZ\r\n");
    port->write("AT+CREG?\r\n");
    // Nothing arrives within 300 ms, yet the simulator still logs both lines.
    EXPECT_TRUE(port->readFor(300).isEmpty());
    EXPECT_EQ(sim->linesReceived(), (QList<QByteArray>{"ATZ", "AT+CREG?"}));
    // Clearing silent on the same open port makes the modem answer again without reopening.
    mc.silent = false;
    sim->setModemConfig(mc);
    EXPECT_TRUE(port->command("AT").endsWith("\r\nOK\r\n"));
}

TEST_F(SimFixture, DialResultsAndRoaming)
{
    struct Case {
        DialResult result;
        const char *word;
    };
    const Case cases[] = {{DialResult::Busy, "BUSY"},
                          {DialResult::NoAnswer, "NO ANSWER"},
                          {DialResult::NoDialtone, "NO DIALTONE"},
                          {DialResult::NoCarrier, "NO CARRIER"}};
    auto port = openPort();
    for (const Case &c : cases) {
        // Each dial result is set on its own, and the call must not come up for any of them.
        sim->setDialResult(c.result, 20);
        EXPECT_TRUE(port->dial("+79001234567").endsWith(QByteArray("\r\n") + c.word + "\r\n"))
            << c.word;
        EXPECT_FALSE(sim->callUp()) << c.word;
    }
    // With 0, true AT+CREG? reports 0,5 on a fresh port. With -1 the modem stays unregistered, so
    // even a Connect dial result ends in NO CARRIER.
    sim->setRegistration(0, true);
    // The port is reopened after a registration change so the next session starts with the new
    // state.
    port->close();
    port = openPort();
    EXPECT_TRUE(port->command("AT+CREG?").contains("\r\n+CREG: 0,5\r\n"));
    sim->setRegistration(-1, false);
    sim->setDialResult(DialResult::Connect, 0);
    port->close();
    port = openPort();
    EXPECT_TRUE(port->dial().endsWith("\r\nNO CARRIER\r\n")) << "not registered";
}

TEST_F(SimFixture, EscapeNeedsGuardTimeOnBothSides)
{
    auto port = connected();
    // Straight after other data the three characters and "ATH" are the tracker's.
    port->write("+v\r\n+++ATH\r\n");
    // The tracker takes "+++ATH" as one command and answers ERROR, and the call stays up.
    EXPECT_TRUE(port->readUntil({"ERROR"}).endsWith("ERROR\r\n"));
    EXPECT_TRUE(sim->callUp());
    EXPECT_EQ(sim->trackerCommands().last(), QByteArray("+++ATH"));

    // With silence around it the modem takes it and answers after the guard time.
    port->readFor(80);
    port->write("+++");
    EXPECT_EQ(port->readUntil({"OK"}), QByteArray("\r\nOK\r\n"));
    EXPECT_EQ(port->command("ATH"), QByteArray("ATH\r\r\nOK\r\n"));
    EXPECT_FALSE(sim->callUp());
    const QList<QByteArray> lines = sim->linesReceived();
    EXPECT_EQ(lines.mid(lines.size() - 2), (QList<QByteArray>{"+++", "ATH"}));
}

TEST_F(SimFixture, PortClosedAndReopenedManyTimes)
{
    for (int i = 0; i < 4; ++i) {
        auto port = connected();
        // No line end follows, so the request is left half sent when the port goes.
        port->write("+object"); // the session ends in the middle of a request
        port.reset();
        // The simulator notices the close asynchronously, so the loop waits for portOpen to drop
        // before checking callUp.
        ASSERT_TRUE(t3sim::Simulator::waitUntil([&] { return !sim->portOpen(); }, 2000));
        EXPECT_FALSE(sim->callUp());
    }
    auto port = connected();
    // After four sessions cut mid-request, the fifth still answers with the default object 0050,
    // so no fragment carried over. The totals are 5 sessions and 5 calls.
    EXPECT_EQ(port->command("+object"), QByteArray("object>0050\r\nOK\r\n"));
    EXPECT_EQ(sim->sessions(), 5);
    EXPECT_EQ(sim->calls(), 5);
}

TEST_F(SimFixture, CarrierLostAfterCommands)
{
    auto port = connected();
    t3sim::Faults f;
    f.carrierLostAfter = 2;
    sim->setFaults(f);
    // With carrierLostAfter 2 the first two commands pass and the third gets NO CARRIER instead of
    // an answer.
    EXPECT_TRUE(port->command("+v").endsWith("OK\r\n"));
    EXPECT_TRUE(port->command("+typepan").endsWith("OK\r\n"));
    EXPECT_EQ(port->command("+PGPS"), QByteArray("\r\nNO CARRIER\r\n"));
    EXPECT_FALSE(sim->callUp());
    EXPECT_EQ(port->command("AT"), QByteArray("AT\r\r\nOK\r\n")); // back in command mode
}

TEST_F(SimFixture, AFleetOfNumbersReachesTrackersOfTheirOwn)
{
    sim->addTracker("111");
    sim->addTracker("333");
    // Dial results and faults can be set per number. Numbers without their own tracker reach the
    // default one.
    sim->setDialResult("222", DialResult::Busy);
    t3sim::Faults drop;
    drop.carrierLostAfter = 1;
    sim->setFaults("333", drop);
    auto port = openPort();

    ASSERT_TRUE(port->dial("111").endsWith("CONNECT 9600\r\n"));
    EXPECT_EQ(port->command("+object0111"), QByteArray("OK\r\n"));
    port->close(); // ends the call
    port = openPort();
    EXPECT_EQ(sim->setting("111", "object"), QByteArray("0111"));
    EXPECT_NE(sim->setting("object"), QByteArray("0111")) << "the default tracker is another";

    EXPECT_TRUE(port->dial("222").endsWith("\r\nBUSY\r\n"));
    EXPECT_FALSE(sim->callUp());

    ASSERT_TRUE(port->dial("333").endsWith("CONNECT 9600\r\n"));
    EXPECT_EQ(port->command("+object0333"), QByteArray("OK\r\n"));
    // Number 333 drops after one command, so the second command is still logged by its tracker but
    // answered with NO CARRIER.
    EXPECT_TRUE(port->command("+latit0001").contains("NO CARRIER"));
    EXPECT_FALSE(sim->callUp());
    EXPECT_EQ(sim->setting("333", "object"), QByteArray("0333"));
    EXPECT_EQ(sim->trackerCommands("333"), (QList<QByteArray>{"+object0333", "+latit0001"}));
    EXPECT_EQ(sim->trackerCommands("111"), QList<QByteArray>{"+object0111"});
    EXPECT_EQ(sim->setting("111", "object"), QByteArray("0111"));
}

TEST(SimLines, SeveralModemsDialIntoOneFleet)
{
    // The process id in the link name keeps parallel runs on separate paths.
    const QString link = QDir::tempPath() + QStringLiteral("/t3sim-test-lines-%1").arg(::getpid());
    t3sim::Simulator sim(link, 3);
    sim.setGuardTimeMs(50);
    ASSERT_EQ(sim.lines(), 3);
    ASSERT_TRUE(sim.start());
    sim.addTracker("111");
    sim.addTracker("222");
    EXPECT_EQ(sim.portPath(0), link);
    EXPECT_EQ(sim.portPath(2), link + "3");
    std::vector<std::unique_ptr<SimPort>> ports;
    for (int i = 0; i < 3; ++i) {
        ports.push_back(std::make_unique<SimPort>(sim.portPath(i)));
        ASSERT_TRUE(ports.back()->isOpen()) << i;
        // Each port open counts as one session of that line. Waiting for it keeps the lines in
        // step before dialing.
        ASSERT_TRUE(t3sim::Simulator::waitUntil([&] { return sim.sessions(i) == 1; }, 2000));
    }

    // Two lines, two trackers, both in a call at once, each answering on its own line.
    ASSERT_TRUE(ports[0]->dial("111").endsWith("CONNECT 9600\r\n"));
    ASSERT_TRUE(ports[1]->dial("222").endsWith("CONNECT 9600\r\n"));
    EXPECT_EQ(ports[1]->command("+object0222"), QByteArray("OK\r\n"));
    EXPECT_EQ(ports[0]->command("+object0111"), QByteArray("OK\r\n"));
    EXPECT_EQ(sim.setting("111", "object"), QByteArray("0111"));
    EXPECT_EQ(sim.setting("222", "object"), QByteArray("0222"));

    // A tracker in a call on one line is busy on another, and free once it ends.
    EXPECT_TRUE(ports[2]->dial("111").endsWith("\r\nBUSY\r\n"));
    EXPECT_FALSE(sim.callUp(2));
    ports[0]->close();
    ASSERT_TRUE(t3sim::Simulator::waitUntil([&] { return !sim.callUp(0); }, 2000));
    ASSERT_TRUE(ports[2]->dial("111").endsWith("CONNECT 9600\r\n"));
    EXPECT_EQ(ports[2]->command("+object0333"), QByteArray("OK\r\n"));
    EXPECT_EQ(sim.setting("111", "object"), QByteArray("0333"));
    EXPECT_EQ(sim.calls(0), 1);
    EXPECT_EQ(sim.calls(1), 1);
    EXPECT_EQ(sim.calls(2), 1);
    EXPECT_TRUE(sim.linesReceived(1).contains("+object0222"));
    EXPECT_FALSE(sim.linesReceived(2).contains("+object0222"));

    // Unplugged: the call ends, the link is gone, the other lines go on.
    sim.unplug(1);
    EXPECT_FALSE(sim.callUp(1));
    EXPECT_FALSE(QFileInfo::exists(sim.portPath(1)));
    EXPECT_EQ(ports[2]->command("+object0444"), QByteArray("OK\r\n"));
    // stop removes the links of every line.
    sim.stop();
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_FALSE(QFileInfo::exists(link + "3"));
}
