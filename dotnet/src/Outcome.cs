// What every command hands back, built from the C interface's outcome.
using System;

namespace Tessaran
{
    /// <summary>Why a command was not accepted: a code and its English message.</summary>
    public sealed class Error
    {
        internal Error(ErrorCode code, string message)
        {
            Code = code;
            Message = message;
        }

        /// <summary>The code; <see cref="ErrorCode.Ok"/> when the command was accepted.</summary>
        public ErrorCode Code { get; }

        /// <summary>The code's English message, e.g. "no reply after every write".</summary>
        public string Message { get; }

        /// <summary>The code and its message, for logs.</summary>
        /// <returns>"Timeout: no reply after every write".</returns>
        public override string ToString()
        {
            return Code + ": " + Message;
        }
    }

    /// <summary>What a setting-status query read back about one channel.</summary>
    public struct ChannelStatus
    {
        /// <summary>A channel status of the given values.</summary>
        /// <param name="level">The dimmer level.</param>
        /// <param name="lightMode">The light mode.</param>
        /// <param name="on">Whether the channel is lit.</param>
        public ChannelStatus(int level, LightMode lightMode, bool on)
        {
            Level = level;
            LightMode = lightMode;
            On = on;
        }

        /// <summary>The dimmer level.</summary>
        public int Level { get; }

        /// <summary>The light mode.</summary>
        public LightMode LightMode { get; }

        /// <summary>Whether the channel is lit.</summary>
        public bool On { get; }
    }

    /// <summary>The outcome of one command: whether the controller accepted it, why not, and
    /// what went over the wire with the library's reading of it.</summary>
    public sealed class Outcome
    {
        private Outcome()
        {
        }

        /// <summary>Whether the controller answered "O" to this command.</summary>
        public bool Accepted { get; private set; }

        /// <summary>Why it was not accepted (code <see cref="ErrorCode.Ok"/> when it
        /// was).</summary>
        public Error Error { get; private set; }

        /// <summary>The command as written, CR LF included; empty when nothing was
        /// sent.</summary>
        public string Frame { get; private set; }

        /// <summary>The encoder's comment on the command (Korean, as the protocol
        /// library writes it).</summary>
        public string CommandComment { get; private set; }

        /// <summary>The reply line taken as this command's answer, without CR LF.</summary>
        public string Reply { get; private set; }

        /// <summary>The reply check's comment ("OK", "NG ...").</summary>
        public string Comment { get; private set; }

        /// <summary>The reply check's mark: "○", "×", or empty when no reply was
        /// checked.</summary>
        public string Decision { get; private set; }

        /// <summary>With <see cref="ErrorCode.ReplyWithoutLineEnd"/>: the bytes after the last
        /// line end.</summary>
        public string Unended { get; private set; }

        /// <summary>How many times the frame was written.</summary>
        public int Writes { get; private set; }

        /// <summary>From the call until the outcome was known.</summary>
        public TimeSpan Elapsed { get; private set; }

        /// <summary>Which value a query read back.</summary>
        public ValueKind ValueKind { get; private set; }

        /// <summary>A setting-status query's reading, when it had one.</summary>
        public ChannelStatus? ChannelStatus { get; private set; }

        /// <summary>The over-current query's reading, when it had one.</summary>
        public OverCurrent? OverCurrent { get; private set; }

        /// <summary>A PFBR query's value (knob, commanded value, version, status word), when it
        /// had one.</summary>
        public int? Value { get; private set; }

        /// <summary>The outcome in one line, for logs.</summary>
        /// <returns>Accepted or the error, the frame and the reply.</returns>
        public override string ToString()
        {
            return (Accepted ? "accepted" : Error.ToString()) + " (frame \"" + Frame.TrimEnd() +
                   "\", reply \"" + Reply + "\", " + Writes + " write(s))";
        }

        internal delegate string TextReader(int which);

        internal static Outcome FromNative(NativeOutcome native, TextReader text)
        {
            var outcome = new Outcome
            {
                Accepted = native.Accepted != 0,
                Error = new Error((ErrorCode)native.Status,
                                  NativeMethods.StatusMessage(native.Status)),
                Frame = text(NativeMethods.TextFrame),
                CommandComment = text(NativeMethods.TextCommandComment),
                Reply = text(NativeMethods.TextReply),
                Comment = text(NativeMethods.TextComment),
                Decision = text(NativeMethods.TextDecision),
                Unended = text(NativeMethods.TextUnended),
                Writes = native.Writes,
                Elapsed = TimeSpan.FromTicks(native.ElapsedUs * 10),
                ValueKind = (ValueKind)native.ValueKind,
            };
            switch (outcome.ValueKind)
            {
                case ValueKind.None:
                    break;
                case ValueKind.ChannelStatus:
                    outcome.ChannelStatus = new ChannelStatus(native.ChannelStatus.Level,
                                                              (LightMode)native.ChannelStatus.LightMode,
                                                              native.ChannelStatus.On != 0);
                    break;
                case ValueKind.OverCurrent:
                    outcome.OverCurrent = (OverCurrent)native.Value;
                    break;
                default:
                    outcome.Value = native.Value;
                    break;
            }
            return outcome;
        }

        // An outcome the caller's struct holds; its texts are released afterwards.
        internal static Outcome Take(ref NativeOutcome native)
        {
            NativeOutcome copy = native;
            Outcome outcome = FromNative(native, which =>
            {
                IntPtr text;
                UIntPtr length;
                NativeMethods.tessaran_outcome_text(ref copy, which, out text, out length);
                return NativeMethods.FromUtf8(text, (int)length.ToUInt32());
            });
            NativeMethods.tessaran_outcome_clear(ref native);
            return outcome;
        }

        // An outcome given to a completion: valid during the callback only.
        internal static Outcome Read(IntPtr native)
        {
            var value = (NativeOutcome)System.Runtime.InteropServices.Marshal.PtrToStructure(
                native, typeof(NativeOutcome));
            return FromNative(value, which =>
            {
                IntPtr text;
                UIntPtr length;
                NativeMethods.tessaran_outcome_text(native, which, out text, out length);
                return NativeMethods.FromUtf8(text, (int)length.ToUInt32());
            });
        }

        internal static NativeOutcome NewNative()
        {
            return new NativeOutcome
            {
                Size = (uint)System.Runtime.InteropServices.Marshal.SizeOf(typeof(NativeOutcome))
            };
        }
    }
}
