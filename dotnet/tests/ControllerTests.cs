// The .NET library against the simulator: every command, timeouts, refusals, threads, async
// calls with cancellation, events and disposal with calls in flight.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;

namespace Tessaran.Tests
{
    [TestFixture]
    public class ControllerTests
    {
        private static readonly TimeSpan Wait = TimeSpan.FromSeconds(10);

        private static Controller Connected(Simulator sim, Action<ControllerOptions> change = null)
        {
            var options = new ControllerOptions { Address = sim.Address };
            if (change != null) change(options);
            var c = new Controller(options);
            Assert.IsTrue(c.Connect().Accepted);
            return c;
        }

        [Test]
        public void LevelIsSetAndReadBack()
        {
            using (var sim = new Simulator())
            using (var c = Connected(sim))
            {
                Assert.IsTrue(c.IsConnected);
                Outcome set = c.SetLevel(1, 100);
                Assert.IsTrue(set.Accepted);
                Assert.AreEqual(ErrorCode.Ok, set.Error.Code);
                Assert.AreEqual("@00F10077\r\n", set.Frame);
                Assert.AreEqual("○", set.Decision);
                Assert.AreEqual("OK", set.Comment);
                StringAssert.StartsWith("@00O", set.Reply);
                Assert.AreEqual(1, set.Writes);
                Assert.Greater(set.Elapsed, TimeSpan.Zero);
                Assert.AreEqual(100, sim.Channel(1).Level);

                Outcome status = c.Status(1);
                Assert.AreEqual(ValueKind.ChannelStatus, status.ValueKind);
                Assert.AreEqual(100, status.ChannelStatus.Value.Level);
            }
        }

        [Test]
        public void EveryPd3CommandReachesTheController()
        {
            using (var sim = new Simulator())
            using (var c = Connected(sim))
            {
                Assert.IsTrue(c.SetLightMode(2, LightMode.Us600).Accepted);
                Assert.AreEqual(LightMode.Us600, sim.Channel(2).LightMode);
                Assert.IsTrue(c.SetPower(3, true).Accepted);
                Assert.IsTrue(sim.Channel(3).On);
                Assert.IsTrue(c.SetPowerAll(true).Accepted);
                Assert.IsTrue(Enumerable.Range(1, 8).All(ch => sim.Channel(ch).On));
                Outcome over = c.CheckOverCurrent();
                Assert.AreEqual(OverCurrent.Normal, over.OverCurrent);
                Assert.IsTrue(c.SetLevel(5, 77).Accepted);
                Assert.IsTrue(c.InitAllChannels().Accepted);
                Assert.AreEqual(0, sim.Channel(5).Level);
                StringAssert.Contains("E06", c.SetNetworkValue(NetworkSetting.ReturnPort, "30002").Frame);
                Outcome net = c.SetNetwork("192.168.0.5", "255.255.255.0", "192.168.0.1", 40002);
                Assert.IsTrue(net.Accepted);
                StringAssert.Contains("E04", net.Frame);
                Assert.IsTrue(c.Disconnect().Accepted);
                Assert.AreEqual(ErrorCode.NotConnected, c.SetLevel(1, 1).Error.Code);
            }
        }

        [Test]
        public void PfbrValuesAreTyped()
        {
            var options = new SimulatorOptions { Series = Series.Pfbr, Knob = 321, Version = 123, StatusWord = 45 };
            using (var sim = new Simulator(options))
            using (var c = Connected(sim, o => o.Series = Series.Pfbr))
            {
                Assert.IsTrue(c.SetLevel(1, 500).Accepted);
                var table = new[]
                {
                    Tuple.Create(c.KnobValue(), ValueKind.Knob, 321),
                    Tuple.Create(c.CommandValue(), ValueKind.CommandValue, 500),
                    Tuple.Create(c.Version(), ValueKind.Version, 123),
                    Tuple.Create(c.StatusWord(), ValueKind.StatusWord, 45),
                };
                foreach (var row in table)
                {
                    Assert.AreEqual(row.Item2, row.Item1.ValueKind);
                    Assert.AreEqual(row.Item3, row.Item1.Value);
                }
                Assert.Throws<NotSupportedException>(() => c.SetLightMode(1, LightMode.Ms1));
            }
        }

        [Test]
        public void UsageErrorsThrowAndSendNothing()
        {
            using (var sim = new Simulator())
            using (var c = Connected(sim))
            {
                long before = sim.CommandsReceived;
                Assert.Throws<ArgumentOutOfRangeException>(() => c.SetLevel(9, 1));
                Assert.Throws<ArgumentOutOfRangeException>(() => c.SetLevel(1, 256));
                Assert.Throws<ArgumentOutOfRangeException>(() => c.SetLightMode(1, (LightMode)11));
                Assert.Throws<NotSupportedException>(() => c.KnobValue());
                Assert.Throws<ArgumentException>(() => c.SetNetworkValue(NetworkSetting.IpAddress, "1.2.3"));
                Assert.Throws<ArgumentNullException>(() => c.SetNetworkValue(NetworkSetting.IpAddress, null));
                var fault = c.SetLevelAsync(0, 1);
                Assert.Throws<AggregateException>(() => fault.Wait(Wait));
                Assert.IsInstanceOf<ArgumentOutOfRangeException>(fault.Exception.InnerException);
                Assert.AreEqual(before, sim.CommandsReceived);
            }
            Assert.Throws<ArgumentException>(() => new Controller("tcp://127.0.0.1:0"));
            Assert.Throws<ArgumentOutOfRangeException>(
                () => new ControllerOptions { ReplyTimeout = TimeSpan.FromMilliseconds(-1) });
        }

        [Test]
        public void FailuresAreOutcomesNotExceptions()
        {
            int port;
            using (var sim = new Simulator()) port = sim.Port;
            using (var refused = new Controller(new ControllerOptions { Address = "tcp://127.0.0.1:" + port, Reconnect = false }))
            {
                Outcome connect = refused.Connect();
                Assert.IsFalse(connect.Accepted);
                Assert.AreEqual(ErrorCode.ConnectionRefused, connect.Error.Code);
                Assert.AreEqual("connection refused", connect.Error.Message);
            }
            using (var sim = new Simulator(new SimulatorOptions { DropEvery = 1 }))
            using (var c = Connected(sim, o => { o.ReplyTimeout = TimeSpan.FromMilliseconds(100); o.WritesPerCommand = 2; }))
            {
                Outcome silent = c.SetLevel(1, 5);
                Assert.IsFalse(silent.Accepted);
                Assert.AreEqual(ErrorCode.Timeout, silent.Error.Code);
                Assert.AreEqual(2, silent.Writes);
                Assert.GreaterOrEqual(silent.Elapsed, TimeSpan.FromMilliseconds(150));
                Assert.AreEqual("", silent.Reply);
            }
        }

        [Test]
        public void EightThreadsShareOneController()
        {
            const int calls = 25;
            using (var sim = new Simulator())
            using (var c = Connected(sim))
            {
                var failures = new int[8];
                var threads = Enumerable.Range(0, 8).Select(t => new Thread(() =>
                {
                    for (int i = 1; i <= calls; ++i)
                        if (!c.SetLevel(t + 1, t * 10 + i).Accepted) Interlocked.Increment(ref failures[t]);
                })).ToList();
                threads.ForEach(t => t.Start());
                threads.ForEach(t => Assert.IsTrue(t.Join(Wait)));
                CollectionAssert.AreEqual(new int[8], failures);
                for (int t = 0; t < 8; ++t) Assert.AreEqual(t * 10 + calls, sim.Channel(t + 1).Level);
            }
        }

        [Test]
        public void AsyncCallsCompleteAndCancel()
        {
            using (var sim = new Simulator())
            using (var c = Connected(sim))
            {
                var tasks = Enumerable.Range(1, 8).Select(ch => c.SetLevelAsync(ch, ch)).ToArray();
                Assert.IsTrue(Task.WaitAll(tasks, Wait));
                Assert.IsTrue(tasks.All(t => t.Result.Accepted));
                Outcome status = c.StatusAsync(4).Result;
                Assert.AreEqual(4, status.ChannelStatus.Value.Level);

                long before = sim.CommandsReceived;
                var early = c.SetLevelAsync(1, 9, new CancellationToken(true));
                Assert.IsTrue(early.IsCanceled);
                Assert.AreEqual(before, sim.CommandsReceived);

                sim.SetFaults(new SimulatorOptions { ReplyDelay = TimeSpan.FromMilliseconds(500) });
                using (var cancel = new CancellationTokenSource())
                {
                    var slow = c.SetLevelAsync(1, 10, cancel.Token);
                    cancel.Cancel();
                    Assert.Throws<AggregateException>(() => slow.Wait(Wait));
                    Assert.IsTrue(slow.IsCanceled);
                }
                Assert.IsTrue(c.SetLevel(1, 11).Accepted);  // the controller goes on
            }
        }

        [Test]
        public void CallbacksSurviveCollections()
        {
            using (var sim = new Simulator())
            using (var c = Connected(sim))
            {
                var tasks = new List<Task<Outcome>>();
                for (int i = 0; i < 200; ++i)
                {
                    tasks.Add(c.SetLevelAsync(1 + i % 8, i % 256));
                    if (i % 20 == 0)
                    {
                        GC.Collect();
                        GC.WaitForPendingFinalizers();
                    }
                }
                Assert.IsTrue(Task.WaitAll(tasks.ToArray(), Wait));
                Assert.IsTrue(tasks.All(t => t.Result.Accepted));
            }
        }

        [Test]
        public void EventsReportEachStep()
        {
            using (var sim = new Simulator())
            {
                var seen = new List<ControllerEventArgs>();
                var c = new Controller(sim.Address);
                EventHandler<ControllerEventArgs> record = (s, e) => { lock (seen) seen.Add(e); };
                c.Connected += record;
                c.Written += record;
                c.Reply += record;
                c.Disconnected += record;
                c.Connect();
                c.SetLevel(1, 100);
                c.Disconnect();
                c.Dispose();
                lock (seen)
                {
                    CollectionAssert.AreEqual(
                        new[] { ControllerEventKind.Connected, ControllerEventKind.Written, ControllerEventKind.Reply, ControllerEventKind.Disconnected },
                        seen.Select(e => e.Kind).ToArray());
                    Assert.AreEqual("@00F10077\r\n", seen[1].Text);
                    Assert.AreEqual(1, seen[1].Write);
                    StringAssert.StartsWith("@00O", seen[2].Text);
                }
            }
        }

        // Runs posted work on one thread of its own, as a UI thread would.
        private sealed class OneThreadContext : SynchronizationContext, IDisposable
        {
            private readonly BlockingQueue queue = new BlockingQueue();
            private readonly Thread thread;

            public OneThreadContext()
            {
                thread = new Thread(() => { foreach (var work in queue.Take()) work(); });
                thread.Start();
            }

            public int ThreadId { get { return thread.ManagedThreadId; } }
            public int Posts;

            public override void Post(SendOrPostCallback d, object state)
            {
                Interlocked.Increment(ref Posts);
                queue.Add(() => d(state));
            }

            public void Dispose()
            {
                queue.Complete();
                thread.Join();
            }
        }

        private sealed class BlockingQueue
        {
            private readonly System.Collections.Concurrent.BlockingCollection<Action> items =
                new System.Collections.Concurrent.BlockingCollection<Action>();
            public void Add(Action a) { items.Add(a); }
            public void Complete() { items.CompleteAdding(); }
            public IEnumerable<Action> Take() { return items.GetConsumingEnumerable(); }
        }

        [Test]
        public void EventsGoThroughTheSynchronizationContext()
        {
            var previous = SynchronizationContext.Current;
            using (var ui = new OneThreadContext())
            using (var sim = new Simulator())
            {
                Controller c;
                SynchronizationContext.SetSynchronizationContext(ui);
                try
                {
                    c = new Controller(sim.Address);
                }
                finally
                {
                    SynchronizationContext.SetSynchronizationContext(previous);
                }
                var threads = new List<int>();
                var replied = new ManualResetEventSlim();
                c.Written += (s, e) => { lock (threads) threads.Add(Thread.CurrentThread.ManagedThreadId); };
                c.Reply += (s, e) => { lock (threads) threads.Add(Thread.CurrentThread.ManagedThreadId); replied.Set(); };
                c.Connect();
                Assert.IsTrue(c.SetLevel(1, 1).Accepted);
                Assert.IsTrue(replied.Wait(Wait));
                c.Dispose();
                lock (threads) CollectionAssert.AreEqual(new[] { ui.ThreadId, ui.ThreadId }, threads);
                Assert.GreaterOrEqual(ui.Posts, 2);
            }
        }

        [Test]
        public void DisposalEndsCallsInFlight()
        {
            using (var sim = new Simulator(new SimulatorOptions { ReplyDelay = TimeSpan.FromMilliseconds(300) }))
            {
                var c = Connected(sim);
                var tasks = Enumerable.Range(1, 3).Select(ch => c.SetLevelAsync(ch, ch)).ToArray();
                Outcome blocking = null;
                var caller = new Thread(() => blocking = c.SetLevel(4, 4));
                caller.Start();
                Thread.Sleep(50);  // lets the blocking call get in; either order ends the same
                c.Dispose();
                Assert.IsTrue(caller.Join(Wait));
                Assert.IsTrue(Task.WaitAll(tasks, Wait));
                Assert.IsTrue(tasks.All(t => t.Result.Error.Code == ErrorCode.Cancelled));
                Assert.AreEqual(ErrorCode.Cancelled, blocking.Error.Code);
                Assert.Throws<ObjectDisposedException>(() => c.SetLevel(1, 1));
                Assert.Throws<ObjectDisposedException>(() => c.SetLevelAsync(1, 1));
                c.Dispose();  // twice is harmless
            }
        }

        [Test]
        public void DisposeInsideAHandler()
        {
            using (var sim = new Simulator())
            {
                var c = Connected(sim);
                c.Reply += (s, e) => c.Dispose();
                Outcome set = c.SetLevel(1, 2);
                Assert.IsTrue(set.Accepted);
                Assert.Throws<ObjectDisposedException>(() => c.SetLevel(1, 3));
            }
        }
    }

    [TestFixture]
    public class AddressTests
    {
        [TestCase("tcp://127.0.0.1:40001", LinkKind.Tcp, 40001, null, "tcp://127.0.0.1:40001")]
        [TestCase("tcp://[::1]:4001#5", LinkKind.Tcp, 4001, 5, "tcp://[::1]:4001#5")]
        [TestCase("serial:/dev/ttyUSB0?baud=19200#12", LinkKind.Serial, 0, 12, "serial:/dev/ttyUSB0?baud=19200#12")]
        public void AddressesAreRead(string text, LinkKind link, int port, int? id, string canonical)
        {
            Address a = Address.Parse(text);
            Assert.AreEqual(link, a.Link);
            Assert.AreEqual(port, a.Port);
            Assert.AreEqual(id, a.Id);
            Assert.AreEqual(canonical, a.Canonical);
        }

        [TestCase("tcp://127.0.0.1:70000", "65535")]
        [TestCase("serial:/dev/ttyS0?baud=7", "baud")]
        public void BadAddressesNameTheirProblem(string text, string word)
        {
            Address a;
            string problem;
            Assert.IsFalse(Address.TryParse(text, out a, out problem));
            StringAssert.Contains(word, problem);
            var e = Assert.Throws<FormatException>(() => Address.Parse(text));
            StringAssert.Contains(word, e.Message);
        }

        [Test]
        public void LibraryIsCompatible()
        {
            Assert.IsTrue(Library.Compatible);
            Assert.AreEqual(Library.CInterfaceMajor, Library.CInterfaceVersion >> 16);
        }
    }
}
