// The C# half of the dotnet_bench row: connects to the address it is given, then for every
// line on standard input makes one blocking SetLevel and writes its time in ns ("-1" when it
// was not accepted); "q" or the end of input ends it.
using System;
using System.Diagnostics;
using Tessaran;

public static class SetLevelBench
{
    public static int Main(string[] args)
    {
        using (var controller = new Controller(args[0]))
        {
            if (!controller.Connect().Accepted) return 2;
            string line;
            while ((line = Console.ReadLine()) != null && line != "q")
            {
                long start = Stopwatch.GetTimestamp();
                bool accepted = controller.SetLevel(1, 100).Accepted;
                long end = Stopwatch.GetTimestamp();
                double ns = (end - start) * 1e9 / Stopwatch.Frequency;
                Console.WriteLine(accepted ? ns.ToString("F0") : "-1");
            }
            return 0;
        }
    }
}
