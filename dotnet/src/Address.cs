// Address texts, read by the library's own reader.
using System;

namespace Tessaran
{
    /// <summary>The kind of link an address names.</summary>
    public enum LinkKind
    {
        /// <summary>A TCP connection ("tcp://").</summary>
        Tcp = 0,
        /// <summary>A serial line ("serial:").</summary>
        Serial = 1,
    }

    /// <summary>Where a controller is, as one text: "tcp://192.168.0.2:40001",
    /// "tcp://[::1]:4001#5", "serial:/dev/ttyUSB0?baud=19200#12", "serial:COM3".</summary>
    public sealed class Address
    {
        private Address(LinkKind link, int port, int baud, int? id, string canonical)
        {
            Link = link;
            Port = port;
            Baud = baud;
            Id = id;
            Canonical = canonical;
        }

        /// <summary>TCP or serial.</summary>
        public LinkKind Link { get; }

        /// <summary>TCP: the port.</summary>
        public int Port { get; }

        /// <summary>Serial: the rate.</summary>
        public int Baud { get; }

        /// <summary>The EIA-485 ID ("#ID"), or null.</summary>
        public int? Id { get; }

        /// <summary>The address in its canonical text (defaults left out).</summary>
        public string Canonical { get; }

        /// <summary>The canonical text.</summary>
        /// <returns><see cref="Canonical"/>.</returns>
        public override string ToString()
        {
            return Canonical;
        }

        /// <summary>Reads an address text.</summary>
        /// <param name="text">The text.</param>
        /// <returns>The address.</returns>
        /// <exception cref="ArgumentNullException">No text.</exception>
        /// <exception cref="FormatException">Not an address; the message names the part that
        /// could not be read.</exception>
        public static Address Parse(string text)
        {
            Address address;
            string problem;
            if (text == null) throw new ArgumentNullException("text");
            if (!TryParse(text, out address, out problem)) throw new FormatException(problem);
            return address;
        }

        /// <summary>Reads an address text without throwing.</summary>
        /// <param name="text">The text.</param>
        /// <param name="address">The address, when it was one.</param>
        /// <param name="problem">Otherwise what could not be read.</param>
        /// <returns>Whether the text was an address.</returns>
        public static bool TryParse(string text, out Address address, out string problem)
        {
            address = null;
            problem = null;
            if (text == null)
            {
                problem = "no text";
                return false;
            }
            byte[] utf8 = NativeMethods.Utf8(text);
            var native = new NativeAddress
            {
                Size = (uint)System.Runtime.InteropServices.Marshal.SizeOf(typeof(NativeAddress))
            };
            if (NativeMethods.tessaran_address_parse(utf8, ref native) != 0)
            {
                problem = NativeMethods.LastMessage();
                return false;
            }
            string canonical;
            NativeMethods.ReadText((byte[] buffer, UIntPtr size, out UIntPtr needed) =>
                NativeMethods.tessaran_address_canonical(utf8, buffer, size, out needed),
                out canonical);
            address = new Address((LinkKind)native.Link, native.Port, native.Baud,
                                  native.Id < 0 ? (int?)null : native.Id, canonical);
            return true;
        }
    }

    /// <summary>The library's versions.</summary>
    public static class Library
    {
        /// <summary>The major version of the C interface this assembly was written
        /// against.</summary>
        public const int CInterfaceMajor = 1;

        /// <summary>The C interface version of the loaded native library, major &lt;&lt; 16 |
        /// minor &lt;&lt; 8 | patch.</summary>
        public static int CInterfaceVersion
        {
            get { return (int)NativeMethods.tessaran_version(); }
        }

        /// <summary>Whether the loaded native library is one this assembly can use.</summary>
        public static bool Compatible
        {
            get { return CInterfaceVersion >> 16 == CInterfaceMajor; }
        }
    }
}
