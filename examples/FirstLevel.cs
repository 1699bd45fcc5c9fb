// Sets channel 1 of a controller to level 100 and reads the level back: the first .NET host.
//
//   mono FirstLevel.exe [ADDRESS]      (default tcp://127.0.0.1:40001)
using System;
using Tessaran;

public static class FirstLevel
{
    public static int Main(string[] args)
    {
        var options = new ControllerOptions();  // PD3, TCP/IP, checksum on
        if (args.Length > 0) options.Address = args[0];
        using (var controller = new Controller(options))
        {
            Outcome connected = controller.Connect();
            if (!connected.Accepted)
            {
                Console.WriteLine("cannot connect: " + connected.Error.Message);
                return 2;
            }

            // Blocks until the reply has been checked; channels count from 1 as on the panel.
            Outcome set = controller.SetLevel(1, 100);
            Console.WriteLine("sent " + set.CommandComment + ": " + set.Comment + " " + set.Decision);
            if (!set.Accepted)
            {
                Console.WriteLine("not accepted: " + set.Error.Message);
                return 1;
            }

            Outcome status = controller.Status(1);
            if (status.ChannelStatus == null)
            {
                Console.WriteLine("no status: " + status.Error.Message);
                return 1;
            }
            ChannelStatus channel = status.ChannelStatus.Value;
            Console.WriteLine("channel 1 is at level " + channel.Level + ", " + (channel.On ? "on" : "off"));
            return 0;
        }
    }
}
