// A Java agent for the bridge's tests: an MBean server with widgets and a gauge, reached through
// the RMI connector on a loopback port.
//
//   java qx.torq.testagent.TestAgent PORT CONTROL_FIFO [DOMAIN]
//
// Its objects: DOMAIN:pkg.Widget.id=1 and id=2, the single DOMAIN:pkg.Gauge (JMX name
// DOMAIN:type=pkg.Gauge) and other:pkg.Widget.id=9; DOMAIN is qxtest unless given. It prints
// "ready PORT" once the connector listens. Lines written to the control FIFO ("-": none) switch
// it, each answered on standard output:
//   refuse on | refuse off   every call is refused (a security failure), or accepted again
//   refuse NAME              the calls on the object of JMX name NAME are refused
//   drop                     the connector is stopped and started again: its clients lose
//                            their connections and can connect anew
//   down | up                the connector is stopped, or started again
//   release                  the calls waiting in a widget's hold() return
//   stall on | stall off     every call waits without an answer (printing "stalled" as it
//                            begins to), or the waiting calls go on and new ones are served
//   names                    answers "names " and the JMX names of every object, sorted and
//                            comma-separated
//   exists NAME              answers "present NAME" or "absent NAME" for the JMX name NAME
// and hold() prints "holding" when it begins to wait.
package qx.torq.testagent;

import java.io.BufferedReader;
import java.io.FileReader;
import java.io.IOException;
import java.io.Serializable;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.rmi.registry.LocateRegistry;
import java.rmi.server.RMIServerSocketFactory;
import java.util.HashMap;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import javax.management.MBeanServer;
import javax.management.MBeanServerFactory;
import javax.management.ObjectName;
import javax.management.remote.JMXConnectorServer;
import javax.management.remote.JMXConnectorServerFactory;
import javax.management.remote.JMXServiceURL;
import javax.management.remote.MBeanServerForwarder;
import javax.management.remote.rmi.RMIConnectorServer;

public final class TestAgent {
    private static final Object lock = new Object();
    private static CountDownLatch held = new CountDownLatch(1);
    private static volatile boolean refusing;
    private static volatile ObjectName refused;
    private static CountDownLatch stall; // set while calls are held; guarded by lock

    private static MBeanServer mbs;
    private static JMXConnectorServer connector;
    private static int port;

    // Server sockets on loopback only.
    static final class Loopback implements RMIServerSocketFactory, Serializable {
        private static final long serialVersionUID = 1L;

        @Override
        public ServerSocket createServerSocket(int p) throws IOException {
            return new ServerSocket(p, 50, InetAddress.getLoopbackAddress());
        }

        @Override
        public boolean equals(Object o) {
            return o instanceof Loopback;
        }

        @Override
        public int hashCode() {
            return 1;
        }
    }

    private static final Loopback loopback = new Loopback();

    public static void hold() throws InterruptedException {
        CountDownLatch latch;
        synchronized (lock) {
            latch = held;
        }
        say("holding");
        // Bounded, so that a test that forgets to release does not leave the agent stuck.
        latch.await(120, TimeUnit.SECONDS);
    }

    private static void say(String line) {
        synchronized (System.out) {
            System.out.println(line);
            System.out.flush();
        }
    }

    // Refuses every call while the switch is on.
    private static MBeanServerForwarder forwarder() {
        final MBeanServer[] target = new MBeanServer[1];
        InvocationHandler h = (proxy, method, args) -> {
            String name = method.getName();
            if (name.equals("getMBeanServer"))
                return target[0];
            if (name.equals("setMBeanServer")) {
                target[0] = (MBeanServer) args[0];
                return null;
            }
            CountDownLatch wait;
            synchronized (lock) {
                wait = stall;
            }
            if (wait != null) {
                say("stalled");
                // Bounded, so that a test that forgets to let go does not leave it stuck.
                wait.await(120, TimeUnit.SECONDS);
            }
            if (refusing || (refused != null && args != null && args.length > 0
                             && refused.equals(args[0])))
                throw new SecurityException("the agent refuses calls");
            try {
                return method.invoke(target[0], args);
            } catch (InvocationTargetException e) {
                throw e.getCause();
            }
        };
        return (MBeanServerForwarder) Proxy.newProxyInstance(
            MBeanServerForwarder.class.getClassLoader(),
            new Class<?>[] {MBeanServerForwarder.class}, h);
    }

    private static void start() throws IOException {
        JMXServiceURL url = new JMXServiceURL(
            "service:jmx:rmi://127.0.0.1/jndi/rmi://127.0.0.1:" + port + "/jmxrmi");
        Map<String, Object> env = new HashMap<>();
        env.put(RMIConnectorServer.RMI_SERVER_SOCKET_FACTORY_ATTRIBUTE, loopback);
        JMXConnectorServer c = JMXConnectorServerFactory.newJMXConnectorServer(url, env, mbs);
        c.setMBeanServerForwarder(forwarder());
        c.start();
        connector = c;
    }

    private static void stop() throws IOException {
        if (connector != null)
            connector.stop();
        connector = null;
    }

    private static void control(String path) {
        for (;;) {
            try (BufferedReader in = new BufferedReader(new FileReader(path))) {
                String line;
                while ((line = in.readLine()) != null) {
                    switch (line.trim()) {
                    case "refuse on": refusing = true; say("refusing"); break;
                    case "refuse off": refusing = false; refused = null; say("accepting"); break;
                    case "drop": stop(); start(); say("dropped"); break;
                    case "down": stop(); say("down"); break;
                    case "up": start(); say("up"); break;
                    case "names": say("names " + names()); break;
                    case "stall on":
                        synchronized (lock) {
                            if (stall == null)
                                stall = new CountDownLatch(1);
                        }
                        say("stalling");
                        break;
                    case "stall off":
                        synchronized (lock) {
                            if (stall != null)
                                stall.countDown();
                            stall = null;
                        }
                        say("serving");
                        break;
                    case "release":
                        synchronized (lock) {
                            held.countDown();
                            held = new CountDownLatch(1);
                        }
                        say("released");
                        break;
                    default:
                        if (line.startsWith("exists ")) {
                            String n = line.substring(7).trim();
                            boolean there;
                            try {
                                there = mbs.isRegistered(new ObjectName(n));
                            } catch (Exception e) {
                                there = false;
                            }
                            say((there ? "present " : "absent ") + n);
                            break;
                        }
                        if (line.startsWith("refuse ")) {
                            try {
                                refused = new ObjectName(line.substring(7).trim());
                                say("refusing " + refused);
                            } catch (Exception e) {
                                say("unknown " + line);
                            }
                            break;
                        }
                        say("unknown " + line);
                        break;
                    }
                }
            } catch (IOException e) {
                say("control failed " + e);
                return;
            }
        }
    }

    // Every object's JMX name, sorted, comma-separated: what a test checks in the agent itself.
    private static String names() {
        java.util.TreeSet<String> all = new java.util.TreeSet<>();
        for (ObjectName n : mbs.queryNames(null, null))
            if (!n.getDomain().equals("JMImplementation"))
                all.add(n.toString());
        return String.join(",", all);
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 2 || args.length > 3) {
            System.err.println("usage: TestAgent PORT CONTROL_FIFO [DOMAIN]");
            System.exit(2);
        }
        port = Integer.parseInt(args[0]);
        String domain = args.length > 2 ? args[2] : "qxtest";
        System.setProperty("java.rmi.server.hostname", "127.0.0.1");
        mbs = MBeanServerFactory.createMBeanServer();
        mbs.registerMBean(new pkg.Widget(5, "first"), new ObjectName(domain + ":pkg.Widget.id=1"));
        mbs.registerMBean(new pkg.Widget(7, "second"), new ObjectName(domain + ":pkg.Widget.id=2"));
        mbs.registerMBean(new pkg.Gauge(), new ObjectName(domain + ":type=pkg.Gauge"));
        mbs.registerMBean(new pkg.Widget(9, "elsewhere"), new ObjectName("other:pkg.Widget.id=9"));
        LocateRegistry.createRegistry(port, null, loopback);
        start();
        if (!args[1].equals("-")) {
            Thread t = new Thread(() -> control(args[1]), "control");
            t.setDaemon(true);
            t.start();
        }
        say("ready " + port);
        Thread.currentThread().join();
    }
}
