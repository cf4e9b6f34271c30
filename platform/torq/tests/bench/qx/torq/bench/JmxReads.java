// A plain JMX client of a Java agent, for the gateway's benchmark: reads the same attributes of
// one object as often as it can for a while through the RMI connector and prints the rate.
//
//   java qx.torq.bench.JmxReads PORT OBJECT SECONDS ATTRIBUTE...
//
// prints "timing" when the timed reads begin, after warm-up rounds that end when the virtual
// machine's compilers have gone idle, then "reads N seconds S per_second R".
package qx.torq.bench;

import java.lang.management.CompilationMXBean;
import java.lang.management.ManagementFactory;
import javax.management.AttributeList;
import javax.management.MBeanServerConnection;
import javax.management.ObjectName;
import javax.management.remote.JMXConnector;
import javax.management.remote.JMXConnectorFactory;
import javax.management.remote.JMXServiceURL;

public final class JmxReads {
    public static void main(String[] args) throws Exception {
        if (args.length < 4) {
            System.err.println("usage: JmxReads PORT OBJECT SECONDS ATTRIBUTE...");
            System.exit(2);
        }
        int port = Integer.parseInt(args[0]);
        ObjectName object = new ObjectName(args[1]);
        double seconds = Double.parseDouble(args[2]);
        String[] attrs = new String[args.length - 3];
        System.arraycopy(args, 3, attrs, 0, attrs.length);
        JMXServiceURL url =
            new JMXServiceURL("service:jmx:rmi:///jndi/rmi://127.0.0.1:" + port + "/jmxrmi");
        try (JMXConnector c = JMXConnectorFactory.connect(url, null)) {
            MBeanServerConnection s = c.getMBeanServerConnection();
            // Warm the connection and the code paths until this machine compiles no more (5 ms
            // of compiling in a half-second round at most), as the gateway's benchmark does.
            CompilationMXBean jit = ManagementFactory.getCompilationMXBean();
            boolean timed = jit != null && jit.isCompilationTimeMonitoringSupported();
            for (int round = 0; round < 60; round++) {
                long compiled = timed ? jit.getTotalCompilationTime() : 0;
                long until = System.nanoTime() + 500_000_000L;
                do {
                    s.getAttributes(object, attrs);
                } while (System.nanoTime() < until);
                if (!timed || jit.getTotalCompilationTime() - compiled <= 5)
                    break;
            }
            System.out.println("timing");
            System.out.flush();
            long n = 0;
            long start = System.nanoTime();
            long end = start + (long) (seconds * 1e9);
            long now;
            do {
                AttributeList got = s.getAttributes(object, attrs);
                if (got.size() != attrs.length)
                    throw new IllegalStateException("read " + got.size() + " attributes");
                n++;
                now = System.nanoTime();
            } while (now < end);
            double took = (now - start) / 1e9;
            System.out.printf("reads %d seconds %.3f per_second %.1f%n", n, took, n / took);
        }
    }
}
