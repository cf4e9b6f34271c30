// A plain JMX client of a Java agent, for the gateway's benchmark: reads the same attributes of
// one object through the RMI connector, in timed windows the benchmark asks for.
//
//   java qx.torq.bench.JmxReads PORT OBJECT ATTRIBUTE...
//
// warms up in rounds that end when the virtual machine's compilers have gone idle, then prints
// "reads LISTEN_PORT", takes one connection and answers each window's length (8 bytes,
// nanoseconds) with the reads made in it and the time they took (8 bytes each), as often as it
// is asked, so that the benchmark can time it between the other sides' windows.
//
//   java qx.torq.bench.JmxReads relay PORT OBJECT ATTRIBUTE...
//
// is the gateway's place in the benchmark's bare chain: it prints "relay LISTEN_PORT", takes one
// connection, and answers each frame (tag, length, bytes) with the same read: a reader thread
// hands the frame to one worker thread, which reads and hands the answer to a writer thread.
package qx.torq.bench;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.lang.management.CompilationMXBean;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.lang.management.ManagementFactory;
import javax.management.AttributeList;
import javax.management.MBeanServerConnection;
import javax.management.ObjectName;
import javax.management.remote.JMXConnector;
import javax.management.remote.JMXConnectorFactory;
import javax.management.remote.JMXServiceURL;

public final class JmxReads {
    public static void main(String[] args) throws Exception {
        if (args.length >= 4 && args[0].equals("relay")) {
            relay(args);
            return;
        }
        if (args.length < 3) {
            System.err.println("usage: JmxReads PORT OBJECT ATTRIBUTE...");
            System.exit(2);
        }
        int port = Integer.parseInt(args[0]);
        ObjectName object = new ObjectName(args[1]);
        String[] attrs = new String[args.length - 2];
        System.arraycopy(args, 2, attrs, 0, attrs.length);
        JMXServiceURL url =
            new JMXServiceURL("service:jmx:rmi:///jndi/rmi://127.0.0.1:" + port + "/jmxrmi");
        try (JMXConnector c = JMXConnectorFactory.connect(url, null);
             ServerSocket listener = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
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
            System.out.println("reads " + listener.getLocalPort());
            System.out.flush();
            try (Socket conn = listener.accept()) {
                DataInputStream in = new DataInputStream(conn.getInputStream());
                DataOutputStream out = new DataOutputStream(conn.getOutputStream());
                for (;;) {
                    long window = in.readLong();
                    long n = 0;
                    long start = System.nanoTime();
                    long end = start + window;
                    long now;
                    do {
                        AttributeList got = s.getAttributes(object, attrs);
                        if (got.size() != attrs.length)
                            throw new IllegalStateException("read " + got.size() + " attributes");
                        n++;
                        now = System.nanoTime();
                    } while (now < end);
                    out.writeLong(n);
                    out.writeLong(now - start);
                    out.flush();
                }
            }
        } catch (java.io.EOFException e) {
            // the benchmark is done with the client
        }
    }

    private static void relay(String[] args) throws Exception {
        int port = Integer.parseInt(args[1]);
        ObjectName object = new ObjectName(args[2]);
        String[] attrs = new String[args.length - 3];
        System.arraycopy(args, 3, attrs, 0, attrs.length);
        JMXServiceURL url =
            new JMXServiceURL("service:jmx:rmi:///jndi/rmi://127.0.0.1:" + port + "/jmxrmi");
        try (JMXConnector c = JMXConnectorFactory.connect(url, null);
             ServerSocket listener = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
            MBeanServerConnection s = c.getMBeanServerConnection();
            System.out.println("relay " + listener.getLocalPort());
            System.out.flush();
            Socket conn = listener.accept();
            conn.setTcpNoDelay(true);
            DataInputStream in = new DataInputStream(new BufferedInputStream(conn.getInputStream()));
            DataOutputStream out =
                new DataOutputStream(new BufferedOutputStream(conn.getOutputStream()));
            BlockingQueue<int[]> work = new ArrayBlockingQueue<>(1024);
            BlockingQueue<Object[]> answers = new ArrayBlockingQueue<>(1024);
            Thread worker = new Thread(() -> {
                try {
                    for (;;) {
                        int[] frame = work.take();
                        AttributeList got = s.getAttributes(object, attrs);
                        answers.put(new Object[] {frame[0], got.toString()});
                    }
                } catch (Exception e) {
                    System.exit(0);
                }
            });
            Thread writer = new Thread(() -> {
                try {
                    for (;;) {
                        Object[] a = answers.take();
                        byte[] body = ((String) a[1]).getBytes(StandardCharsets.UTF_8);
                        out.writeInt((Integer) a[0]);
                        out.writeInt(body.length);
                        out.write(body);
                        if (answers.isEmpty())
                            out.flush();
                    }
                } catch (Exception e) {
                    System.exit(0);
                }
            });
            worker.setDaemon(true);
            writer.setDaemon(true);
            worker.start();
            writer.start();
            byte[] body = new byte[65536];
            for (;;) {
                int tag = in.readInt();
                int length = in.readInt();
                in.readFully(body, 0, length);
                work.put(new int[] {tag});
            }
        } catch (java.io.EOFException e) {
            // the benchmark is done with the chain
        }
    }
}
