// The gateway's client side of a Java agent. A Java agent is a JMX agent reached through its
// connector (adaptor "rmi": the JDK's RMI connector); the bridge makes one TorqClient per worker
// thread and calls it from that thread only.
//
// Every text crosses the bridge as bytes (UTF-8 for names and strings), so that nothing the
// bridge passes can break the virtual machine's string decoding. Every call answers a status:
// 0 done, 200 connect failed, 201 connection lost, 202 cannot translate, 204 no such method,
// 205 no answer within the call's bound (the connection is dropped),
// below 200 a management error reply type (14 no such class, 15 no such object, 16 refused,
// 19 no such attribute, 20 invalid value, 24 processing failure, 25 duplicate object).
// Results are left in `out` (one list of texts); a get's in `reply` (see get).
//
// Object names: "domain:pkg.Class.key=value" is the JMX name of that text; the name of a single
// object of its class, "domain:pkg.Class", stands for the JMX name "domain:type=pkg.Class".
package qx.torq;

import java.io.ByteArrayOutputStream;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.InvalidClassException;
import java.io.ObjectOutputStream;
import java.io.Serializable;
import java.lang.reflect.Array;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketAddress;
import java.net.SocketException;
import java.net.SocketTimeoutException;
import java.rmi.server.RMISocketFactory;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collection;
import java.util.Hashtable;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicLongFieldUpdater;
import java.util.concurrent.locks.LockSupport;
import java.util.logging.Level;
import java.util.logging.Logger;
import javax.management.Attribute;
import javax.management.AttributeList;
import javax.management.AttributeNotFoundException;
import javax.management.InstanceAlreadyExistsException;
import javax.management.InstanceNotFoundException;
import javax.management.InvalidAttributeValueException;
import javax.management.MBeanAttributeInfo;
import javax.management.MBeanInfo;
import javax.management.MBeanOperationInfo;
import javax.management.MBeanParameterInfo;
import javax.management.MBeanServerConnection;
import javax.management.MalformedObjectNameException;
import javax.management.ObjectName;
import javax.management.ReflectionException;
import javax.management.remote.JMXConnector;
import javax.management.remote.JMXConnectorFactory;
import javax.management.remote.JMXServiceURL;

public final class TorqClient {
    public static final int OK = 0;
    public static final int NO_SUCH_CLASS = 14;
    public static final int NO_SUCH_OBJECT = 15;
    public static final int REFUSED = 16;
    public static final int NO_SUCH_ATTRIBUTE = 19;
    public static final int INVALID_VALUE = 20;
    public static final int PROCESSING_FAILURE = 24;
    public static final int DUPLICATE_OBJECT = 25;
    public static final int CONNECT_FAILED = 200;
    public static final int CONNECTION_LOST = 201;
    public static final int CANNOT_TRANSLATE = 202;
    public static final int NO_SUCH_METHOD = 204;
    public static final int CALL_TIMED_OUT = 205;

    // Results of the last call, read by the bridge.
    public byte[][] out = new byte[0][];
    // A get's texts, in the first replyLength bytes; the array is kept from call to call.
    public byte[] reply = new byte[4096];
    public int replyLength;
    // Why the last call failed, for the bridge's trace.
    public String why = "";
    // The place in the attribute lists of a set or create at which it failed; -1 for none.
    public int failedAt = -1;

    // The form each attribute of a class was found under ("count" or "Count"), by the class
    // and then the name as asked; a bound on its size, as the classes come from the agents.
    private final Map<String, Map<String, String>> answeredAs = new ConcurrentHashMap<>();
    private int answeredCount;
    private static final int MAX_ANSWERED_AS = 10000;

    // The objects read before by their names as the gateway gives them: the JMX name (parsing it
    // is a good part of a get's own work) and the forms of its class. Bounded like answeredAs.
    private static final class Target {
        final ObjectName name;
        final Map<String, String> forms;

        Target(ObjectName name, Map<String, String> forms) {
            this.name = name;
            this.forms = forms;
        }
    }

    private final BytesTable<Target> targets = new BytesTable<>();
    private static final int MAX_TARGETS = 10000;

    // What a get makes of its attribute names and types, by their bytes in the request: the
    // texts, their capitalised forms, the types' kinds and the names last asked of the agent.
    private static final class Plan {
        final String[] attrs;
        final String[] caps;
        final String[] typeNames;
        final int[] kinds;
        // The names asked, the forms they were made from and of which class, and for each
        // attribute whether both of its forms were asked.
        String[] asked;
        String[] madeFrom;
        Map<String, String> madeFor;
        boolean[] both;

        Plan(String[] attrs, String[] typeNames) {
            this.attrs = attrs;
            this.typeNames = typeNames;
            caps = new String[attrs.length];
            kinds = new int[attrs.length];
            madeFrom = new String[attrs.length];
            for (int i = 0; i < attrs.length; i++) {
                caps[i] = capitalised(attrs[i]);
                kinds[i] = kind(typeNames[i]);
            }
        }

        // The names to ask an object of the class of `forms`: each in the form an object of the
        // class answered to before; the others as given and as a standard MBean's getter names
        // them. Made again only when a form changed.
        String[] asked(Map<String, String> forms) {
            boolean same = asked != null && madeFor == forms;
            for (int i = 0; same && i < attrs.length; i++)
                same = java.util.Objects.equals(forms.get(attrs[i]), madeFrom[i]);
            if (same)
                return asked;
            Set<String> names = new LinkedHashSet<>();
            for (int i = 0; i < attrs.length; i++) {
                String known = forms.get(attrs[i]);
                madeFrom[i] = known;
                if (known != null) {
                    names.add(known);
                } else {
                    names.add(attrs[i]);
                    names.add(caps[i]);
                }
            }
            both = new boolean[attrs.length];
            for (int i = 0; i < attrs.length; i++)
                both[i] = names.contains(attrs[i]) && names.contains(caps[i]);
            madeFor = forms;
            asked = names.toArray(new String[0]);
            return asked;
        }
    }

    private final BytesTable<Plan> plans = new BytesTable<>();
    private static final int MAX_PLANS = 1000;

    private String host;
    private int port;
    private String adaptor;
    private JMXConnector connector;
    private MBeanServerConnection server;

    // The connector's own renewal of a connection logs its failures; they reach the gateway as
    // status codes instead. Held here, so that the setting is not collected with the logger.
    private static final Logger connectorLog = Logger.getLogger("javax.management.remote");

    // The bounds of a connect (with the protocol's handshake and the lookup of the agent's
    // connector) and of each call, in milliseconds; the bridge sets them. A peer that accepts
    // and never answers would hold its worker for good otherwise.
    static volatile int connectTimeoutMs = 20000;
    static volatile int callTimeoutMs = 60000;

    // The deadline of the call the thread makes, System.nanoTime() based; every socket read and
    // connect of the thread is held to it, whatever round trips the call takes.
    private static final ThreadLocal<long[]> deadline = ThreadLocal.withInitial(() -> new long[1]);

    public static void setTimeouts(int connectMs, int callMs) {
        if (connectMs > 0)
            connectTimeoutMs = connectMs;
        if (callMs > 0)
            callTimeoutMs = callMs;
    }

    private static void begin(int ms) {
        deadline.get()[0] = System.nanoTime() + ms * 1_000_000L;
    }

    // A call's start: its deadline, and no failed attribute yet.
    private void startCall() {
        failedAt = -1;
        begin(callTimeoutMs);
    }

    private static void end() {
        deadline.get()[0] = 0;
    }

    // What is left of the thread's deadline in milliseconds (at least 1), or `otherwise` when
    // the thread has none; SocketTimeoutException when it has passed.
    static int remaining(int otherwise) throws SocketTimeoutException {
        long d = deadline.get()[0];
        if (d == 0)
            return otherwise;
        long left = (d - System.nanoTime()) / 1_000_000L;
        if (left <= 0)
            throw new SocketTimeoutException("the call's time is up");
        return (int) Math.min(left, Integer.MAX_VALUE);
    }

    private static boolean timedOut() {
        long d = deadline.get()[0];
        return d != 0 && System.nanoTime() - d >= 0;
    }

    // A socket whose reads end at the reading thread's deadline. Threads without one (the
    // connector's own checks, lease renewals) read within the call bound, or the shorter bound
    // the protocol asked for. A socket timeout would switch the socket to non-blocking reads for
    // good, each read then a failed read and a poll before the one that gets the answer; so
    // reads and connects block, and the watcher ends those that outlive their bounds.
    static final class TimedSocket extends Socket {
        private static final AtomicLongFieldUpdater<TimedSocket> UNTIL =
            AtomicLongFieldUpdater.newUpdater(TimedSocket.class, "until");
        private volatile int asked;
        // The end of the read or connect under way (System.nanoTime() based), 0 for none.
        volatile long until;
        // The watcher ended an operation: the socket is of no more use.
        private volatile boolean expired;
        private boolean connecting;
        private InputStream in;

        TimedSocket() {
            Watcher.sockets.add(this);
        }

        @Override
        public void setSoTimeout(int ms) throws SocketException {
            if (ms < 0)
                throw new IllegalArgumentException("timeout < 0");
            asked = ms;
        }

        @Override
        public int getSoTimeout() {
            return asked;
        }

        @Override
        public synchronized void close() throws IOException {
            Watcher.sockets.remove(this);
            super.close();
        }

        // The end of a read beginning now: the bound, or the thread's deadline when sooner.
        private long readEnd() throws SocketTimeoutException {
            int base = asked > 0 ? Math.min(asked, callTimeoutMs) : callTimeoutMs;
            long now = System.nanoTime();
            long end = now + base * 1_000_000L;
            long d = deadline.get()[0];
            if (d == 0)
                return end;
            if (d - now <= 0)
                throw new SocketTimeoutException("the call's time is up");
            return d - end < 0 ? d : end;
        }

        private SocketTimeoutException timeout() {
            return new SocketTimeoutException(connecting ? "connect timed out" : "Read timed out");
        }

        void connectBy(SocketAddress to, long end) throws IOException {
            connecting = true;
            Watcher.watch(this, end);
            try {
                connect(to);
            } catch (IOException e) {
                if (expired)
                    throw timeout();
                throw e;
            } finally {
                until = 0;
                connecting = false;
            }
            if (expired)
                throw timeout();
        }

        // Called by the watcher when `end` passed while the operation it bounds was under way.
        void expire(long end) {
            if (!UNTIL.compareAndSet(this, end, 0))
                return;
            expired = true;
            try {
                // Shutting the input wakes a blocked read; a connect ends with the socket.
                if (connecting)
                    close();
                else
                    shutdownInput();
            } catch (IOException | RuntimeException e) {
                // Closed already: the operation has ended.
            }
        }

        // A read under the watcher: none once the socket expired; an end of stream or a failure
        // that the watcher caused is the timeout it stands for.
        private void beginRead() throws IOException {
            if (expired)
                throw timeout();
            Watcher.watch(this, readEnd());
        }

        private int endRead(int n) throws IOException {
            if (n < 0 && expired)
                throw timeout();
            return n;
        }

        private IOException failed(IOException e) {
            return expired ? timeout() : e;
        }

        @Override
        public synchronized InputStream getInputStream() throws IOException {
            if (in == null) {
                in = new FilterInputStream(super.getInputStream()) {
                    @Override
                    public int read() throws IOException {
                        beginRead();
                        try {
                            return endRead(super.read());
                        } catch (IOException e) {
                            throw failed(e);
                        } finally {
                            until = 0;
                        }
                    }

                    @Override
                    public int read(byte[] b, int off, int len) throws IOException {
                        beginRead();
                        try {
                            return endRead(super.read(b, off, len));
                        } catch (IOException e) {
                            throw failed(e);
                        } finally {
                            until = 0;
                        }
                    }
                };
            }
            return in;
        }
    }

    // One thread for every socket's bounds. It sleeps until the earliest end it knows of, or
    // for the shorter of the two bounds when it knows none (no operation begun later can end
    // sooner without waking it); an operation that would end before it next looks wakes it.
    static final class Watcher implements Runnable {
        static final Set<TimedSocket> sockets = ConcurrentHashMap.newKeySet();
        // When the watcher looks next (System.nanoTime() based).
        private static volatile long wakeAt = System.nanoTime();
        private static final Thread thread = new Thread(new Watcher(), "qx_torq socket bounds");

        static {
            thread.setDaemon(true);
            thread.start();
        }

        static void watch(TimedSocket s, long end) {
            s.until = end;
            if (end - wakeAt < 0)
                LockSupport.unpark(thread);
        }

        @Override
        public void run() {
            for (;;) {
                long now = System.nanoTime();
                long next = now + Math.min(connectTimeoutMs, callTimeoutMs) * 1_000_000L;
                // Published before the look, so that an operation the look misses sees a
                // time no earlier than the one the watcher sleeps to, and wakes it if need be.
                wakeAt = next;
                for (TimedSocket s : sockets) {
                    long end = s.until;
                    if (end == 0)
                        continue;
                    if (end - now <= 0)
                        s.expire(end);
                    else if (end - next < 0)
                        next = end;
                }
                wakeAt = next;
                long sleep = next - System.nanoTime();
                if (sleep > 0)
                    LockSupport.parkNanos(this, sleep);
            }
        }
    }

    static {
        connectorLog.setLevel(Level.OFF);
        try {
            RMISocketFactory.setSocketFactory(new RMISocketFactory() {
                @Override
                public Socket createSocket(String host, int port) throws IOException {
                    TimedSocket s = new TimedSocket();
                    try {
                        int ms = Math.min(connectTimeoutMs, remaining(connectTimeoutMs));
                        s.connectBy(new InetSocketAddress(host, port),
                                    System.nanoTime() + ms * 1_000_000L);
                    } catch (IOException e) {
                        s.close();
                        throw e;
                    }
                    return s;
                }

                @Override
                public ServerSocket createServerSocket(int port) throws IOException {
                    return new ServerSocket(port);
                }
            });
        } catch (IOException | SecurityException e) {
            // The machine has its own factory already; keep it.
        }
    }

    public TorqClient() {}

    // What the installation check can ask of the class once it is loaded.
    public static String version() {
        return "qx_torq 2";
    }

    // A failure with its status, raised inside the calls and turned into their answer.
    private static final class Failure extends Exception {
        private static final long serialVersionUID = 1L;
        final int code;

        Failure(int code, String message) {
            super(message);
            this.code = code;
        }
    }

    // ---- connection ----

    public int connect(byte[] host, int port, byte[] adaptor) {
        String h = text(host), a = text(adaptor);
        if (server != null && h.equals(this.host) && port == this.port && a.equals(this.adaptor))
            return OK;
        begin(connectTimeoutMs);
        try {
            close();
            this.host = h;
            this.port = port;
            this.adaptor = a;
            return open();
        } finally {
            end();
        }
    }

    public int reconnect() {
        if (host == null)
            return fail(CONNECT_FAILED, "never connected");
        begin(connectTimeoutMs);
        try {
            close();
            return open();
        } finally {
            end();
        }
    }

    // Within the deadline of the call it ends, else within a connect's bound.
    public void close() {
        boolean own = deadline.get()[0] == 0;
        if (own)
            begin(connectTimeoutMs);
        try {
            drop();
        } finally {
            if (own)
                end();
        }
    }

    private void drop() {
        server = null;
        if (connector != null) {
            try {
                connector.close();
            } catch (IOException | RuntimeException e) {
                // The agent may be gone already; there is nothing left to close then.
            }
            connector = null;
        }
    }

    private int open() {
        try {
            JMXServiceURL url;
            if (adaptor.isEmpty() || adaptor.equalsIgnoreCase("rmi")) {
                String h = host.indexOf(':') >= 0 ? "[" + host + "]" : host;
                url = new JMXServiceURL("service:jmx:rmi:///jndi/rmi://" + h + ":" + port
                                        + "/jmxrmi");
            } else {
                url = new JMXServiceURL(adaptor, host, port);
            }
            JMXConnector c = JMXConnectorFactory.connect(url, null);
            server = c.getMBeanServerConnection();
            connector = c;
            return OK;
        } catch (Exception e) {
            close();
            return fail(CONNECT_FAILED, timedOut() ? "no answer within " + connectTimeoutMs
                                                     + " ms: " + e : e.toString());
        }
    }

    // ---- the calls ----

    public int getAllObjects(byte[] domain) {
        startCall();
        try {
            out = rows(names(literalDomain(text(domain)), null));
            return OK;
        } catch (Exception e) {
            return fail(e);
        } finally {
            end();
        }
    }

    public int getObjectsByClass(byte[] javaClass, byte[] domain) {
        startCall();
        try {
            out = rows(names(literalDomain(text(domain)), text(javaClass)));
            return OK;
        } catch (Exception e) {
            return fail(e);
        } finally {
            end();
        }
    }

    // A get of the attributes of one object. The request, in its first `length` bytes: the
    // object's name, the number of attribute names and each name, the number of types and each
    // type, every text its length (4 bytes, high byte first) and its bytes. The reply, in
    // `reply`: for each attribute the number of its texts, then each text's length and bytes.
    // An object and lists asked before are found by their bytes, so that such a get makes no
    // Java objects of its own beyond the agent's answer.
    public int get(byte[] request, int length) {
        startCall();
        try {
            MBeanServerConnection s = connection();
            if (answeredCount > MAX_ANSWERED_AS) {
                // The targets and plans hold their classes' maps: they go with them.
                answeredAs.clear();
                targets.clear();
                plans.clear();
                answeredCount = 0;
            }
            int objectLength = lengthAt(request, 0, length);
            Target target = target(request, 4, objectLength);
            Plan plan = plan(request, 4 + objectLength, length);
            String[] attrs = plan.attrs;
            Map<String, String> forms = target.forms;
            // An object that lacks a remembered form is asked again in both forms, so the
            // answer is the same as asking both at once, without the agent's failed lookups on
            // every get.
            AttributeList found = s.getAttributes(target.name, plan.asked(forms));
            Set<String> again = null;
            for (int i = 0; i < attrs.length; i++)
                if (!plan.both[i] && find(found, attrs[i]) == null
                    && find(found, plan.caps[i]) == null) {
                    if (again == null)
                        again = new LinkedHashSet<>();
                    again.add(attrs[i]);
                    again.add(plan.caps[i]);
                }
            if (again != null)
                found.addAll(s.getAttributes(target.name, again.toArray(new String[0])));
            // A reply grown for a large value is not kept for good.
            if (reply.length > 1 << 20)
                reply = new byte[4096];
            pos = 0;
            for (int i = 0; i < attrs.length; i++) {
                Attribute at = find(found, attrs[i]);
                if (at == null)
                    at = find(found, plan.caps[i]);
                if (at != null) {
                    String form = at.getName();
                    if (!form.equals(forms.get(attrs[i])) && forms.put(attrs[i], form) == null)
                        answeredCount++;
                }
                // An attribute the object lacks, or one without a value, gives no texts.
                int countAt = room(4);
                pos += 4;
                int count = at == null ? 0 : writeTexts(plan.kinds[i], plan.typeNames[i],
                                                        at.getValue());
                putInt(countAt, count);
            }
            replyLength = pos;
            return OK;
        } catch (Exception e) {
            return fail(e);
        } finally {
            end();
        }
    }

    public int set(byte[] object, byte[][] names, byte[][] types, byte[][][] values) {
        startCall();
        try {
            MBeanServerConnection s = connection();
            ObjectName name = jmxName(text(object));
            setAll(s, name, texts(names), texts(types), values);
            return OK;
        } catch (Exception e) {
            return fail(e);
        } finally {
            end();
        }
    }

    public int create(byte[] object, byte[] javaClass, byte[][] names, byte[][] types,
                      byte[][][] values) {
        startCall();
        try {
            MBeanServerConnection s = connection();
            ObjectName name = jmxName(text(object));
            String[] attrs = texts(names);
            String[] tps = texts(types);
            check(attrs, tps, values);
            s.createMBean(text(javaClass), name);
            try {
                setAll(s, name, attrs, tps, values);
            } catch (Exception e) {
                // An object whose initial values were refused is not left half made.
                try {
                    s.unregisterMBean(name);
                } catch (Exception ignored) {
                    // Its own failure says more than this one.
                }
                throw e;
            }
            return OK;
        } catch (Exception e) {
            return fail(e);
        } finally {
            end();
        }
    }

    public int delete(byte[] object) {
        startCall();
        try {
            connection().unregisterMBean(jmxName(text(object)));
            return OK;
        } catch (Exception e) {
            return fail(e);
        } finally {
            end();
        }
    }

    // A method with one argument (info type given) or none (info type empty).
    public int action(byte[] object, byte[] method, byte[][] info, byte[] infoType,
                      byte[] replyType) {
        startCall();
        try {
            MBeanServerConnection s = connection();
            ObjectName name = jmxName(text(object));
            String op = text(method), argType = text(infoType), resType = text(replyType);
            int arity = argType.isEmpty() ? 0 : 1;
            MBeanOperationInfo found = null;
            for (MBeanOperationInfo o : s.getMBeanInfo(name).getOperations())
                if (o.getName().equals(op) && o.getSignature().length == arity) {
                    found = o;
                    break;
                }
            if (found == null)
                throw new Failure(NO_SUCH_METHOD, op + " with " + arity + " arguments");
            String[] signature = new String[arity];
            Object[] params = new Object[arity];
            MBeanParameterInfo[] sig = found.getSignature();
            for (int i = 0; i < arity; i++) {
                signature[i] = sig[i].getType();
                params[i] = fromTexts(argType, info, signature[i]);
            }
            Object result = s.invoke(name, op, params, signature);
            out = resType.isEmpty() ? new byte[0][] : toTexts(resType, result);
            return OK;
        } catch (Exception e) {
            return fail(e);
        } finally {
            end();
        }
    }

    // ---- helpers of the calls ----

    private MBeanServerConnection connection() throws Failure {
        if (server == null)
            throw new Failure(CONNECT_FAILED, "not connected");
        return server;
    }

    private static String literalDomain(String domain) throws Failure {
        for (char c : domain.toCharArray())
            if (c == ':' || c == '*' || c == '?' || c == '\n')
                throw new Failure(NO_SUCH_OBJECT, "not a domain: " + domain);
        return domain;
    }

    // The names of the domain's objects, those of one class when it is given, in text order.
    private Set<String> names(String domain, String javaClass) throws Exception {
        Set<String> result = new TreeSet<>();
        for (ObjectName n : connection().queryNames(new ObjectName(domain + ":*"), null)) {
            String name = torqName(n);
            if (javaClass == null || javaClass.equals(classOf(name)))
                result.add(name);
        }
        return result;
    }

    // The class of an object: the text after the colon up to the last dot of the key, or all
    // of it for the single object of its class ("domain:pkg.Class").
    static String classOf(String name) {
        String rest = name.substring(name.indexOf(':') + 1);
        int eq = rest.indexOf('=');
        if (eq < 0)
            return rest;
        int dot = rest.lastIndexOf('.', eq);
        return dot < 0 ? rest.substring(0, eq) : rest.substring(0, dot);
    }

    // The JMX name and the class's forms of the object named by the bytes; a name that is no
    // object's fails as jmxName does, and is not kept.
    private Target target(byte[] b, int off, int len) throws Failure {
        int hash = BytesTable.hash(b, off, len);
        Target t = targets.get(b, off, len, hash);
        if (t == null) {
            String object = new String(b, off, len, StandardCharsets.UTF_8);
            ObjectName name = jmxName(object);
            if (targets.size() >= MAX_TARGETS)
                targets.clear();
            // An agent's listing names the classes of a scoped get: their count is bounded too.
            if (answeredAs.size() >= MAX_ANSWERED_AS) {
                answeredAs.clear();
                targets.clear();
                plans.clear();
                answeredCount = 0;
            }
            t = new Target(name, answeredAs.computeIfAbsent(classOf(object),
                                                            c -> new ConcurrentHashMap<>()));
            targets.put(b, off, len, hash, t);
        }
        return t;
    }

    // The plan of the attribute names and types in the request's bytes from `off` to `end`.
    private Plan plan(byte[] b, int off, int end) throws Failure {
        int hash = BytesTable.hash(b, off, end - off);
        Plan p = plans.get(b, off, end - off, hash);
        if (p != null)
            return p;
        int at = off;
        String[][] lists = new String[2][];
        for (int l = 0; l < 2; l++) {
            int n = lengthAt(b, at, end);
            at += 4;
            if (n > (end - at) / 4)
                throw new Failure(CANNOT_TRANSLATE, "a request cut short");
            lists[l] = new String[n];
            for (int i = 0; i < n; i++) {
                int len = lengthAt(b, at, end);
                lists[l][i] = new String(b, at + 4, len, StandardCharsets.UTF_8);
                at += 4 + len;
            }
        }
        if (lists[1].length < lists[0].length)
            throw new Failure(CANNOT_TRANSLATE, "fewer types than attributes");
        p = new Plan(lists[0], lists[1]);
        if (plans.size() >= MAX_PLANS)
            plans.clear();
        plans.put(b, off, end - off, hash, p);
        return p;
    }

    // The length at `at` of the request (4 bytes, high first), checked against its end.
    private static int lengthAt(byte[] b, int at, int end) throws Failure {
        if (at < 0 || end > b.length || end - at < 4)
            throw new Failure(CANNOT_TRANSLATE, "a request cut short");
        int n = ((b[at] & 0xff) << 24) | ((b[at + 1] & 0xff) << 16) | ((b[at + 2] & 0xff) << 8)
                | (b[at + 3] & 0xff);
        if (n < 0 || n > end - at - 4)
            throw new Failure(CANNOT_TRANSLATE, "a request cut short");
        return n;
    }

    // A table of values by the bytes of their keys, looked up without making a key object.
    static final class BytesTable<V> {
        private byte[][] keys = new byte[64][];
        private int[] hashes = new int[64];
        private Object[] values = new Object[64];
        private int size;

        static int hash(byte[] b, int off, int len) {
            int h = 1;
            for (int i = off; i < off + len; i++)
                h = 31 * h + b[i];
            return h ^ (h >>> 16);
        }

        int size() {
            return size;
        }

        @SuppressWarnings("unchecked")
        V get(byte[] b, int off, int len, int hash) {
            int mask = keys.length - 1;
            for (int i = hash & mask; keys[i] != null; i = (i + 1) & mask)
                if (hashes[i] == hash && java.util.Arrays.equals(keys[i], 0, keys[i].length, b, off,
                                                                 off + len))
                    return (V) values[i];
            return null;
        }

        void put(byte[] b, int off, int len, int hash, V v) {
            if ((size + 1) * 2 > keys.length)
                grow();
            int mask = keys.length - 1;
            int i = hash & mask;
            while (keys[i] != null)
                i = (i + 1) & mask;
            keys[i] = java.util.Arrays.copyOfRange(b, off, off + len);
            hashes[i] = hash;
            values[i] = v;
            size++;
        }

        private void grow() {
            byte[][] k = keys;
            int[] h = hashes;
            Object[] v = values;
            keys = new byte[k.length * 2][];
            hashes = new int[k.length * 2];
            values = new Object[k.length * 2];
            int mask = keys.length - 1;
            for (int j = 0; j < k.length; j++) {
                if (k[j] == null)
                    continue;
                int i = h[j] & mask;
                while (keys[i] != null)
                    i = (i + 1) & mask;
                keys[i] = k[j];
                hashes[i] = h[j];
                values[i] = v[j];
            }
        }

        void clear() {
            keys = new byte[64][];
            hashes = new int[64];
            values = new Object[64];
            size = 0;
        }
    }

    static ObjectName jmxName(String name) throws Failure {
        int colon = name.indexOf(':');
        if (colon < 0)
            throw new Failure(NO_SUCH_OBJECT, "no domain in " + name);
        String rest = name.substring(colon + 1);
        String jmx = rest.indexOf('=') < 0 ? name.substring(0, colon) + ":type=" + rest : name;
        try {
            ObjectName n = new ObjectName(jmx);
            // One name is one object: a pattern would reach several.
            if (n.isPattern())
                throw new Failure(NO_SUCH_OBJECT, "a pattern: " + name);
            return n;
        } catch (MalformedObjectNameException e) {
            throw new Failure(NO_SUCH_OBJECT, e.getMessage());
        }
    }

    static String torqName(ObjectName n) {
        Hashtable<String, String> keys = n.getKeyPropertyList();
        if (keys.size() == 1 && keys.containsKey("type"))
            return n.getDomain() + ":" + keys.get("type");
        return n.getDomain() + ":" + n.getKeyPropertyListString();
    }

    private static Attribute find(AttributeList list, String name) {
        for (int i = 0; i < list.size(); i++) {
            Object a = list.get(i);
            if (a instanceof Attribute && ((Attribute) a).getName().equals(name))
                return (Attribute) a;
        }
        return null;
    }

    // Standard MBeans name attributes after their getters ("count" is "Count").
    private static String capitalised(String name) {
        if (name.isEmpty() || Character.isUpperCase(name.charAt(0)))
            return name;
        return Character.toUpperCase(name.charAt(0)) + name.substring(1);
    }

    private static void check(String[] names, String[] types, byte[][][] values) throws Failure {
        if (types.length < names.length || values.length < names.length)
            throw new Failure(CANNOT_TRANSLATE, "fewer types or values than attributes");
    }

    private void setAll(MBeanServerConnection s, ObjectName name, String[] attrs, String[] tps,
                        byte[][][] values) throws Exception {
        check(attrs, tps, values);
        if (attrs.length == 0)
            return;
        MBeanInfo info = s.getMBeanInfo(name);
        // Every value is made before the first is set: a value that is not of its type
        // changes nothing. The gateway names the attribute and value a refusal is about.
        Attribute[] all = new Attribute[attrs.length];
        for (int i = 0; i < attrs.length; i++) {
            String attr = attrs[i];
            MBeanAttributeInfo declared = attribute(info, attr);
            if (declared == null) {
                declared = attribute(info, capitalised(attr));
                if (declared != null)
                    attr = declared.getName();
            }
            failedAt = i;
            all[i] = new Attribute(attr, fromTexts(tps[i], values[i],
                                                   declared == null ? null : declared.getType()));
        }
        for (int i = 0; i < all.length; i++) {
            failedAt = i;
            s.setAttribute(name, all[i]);
        }
        failedAt = -1;
    }

    private static MBeanAttributeInfo attribute(MBeanInfo info, String name) {
        for (MBeanAttributeInfo a : info.getAttributes())
            if (a.getName().equals(name))
                return a;
        return null;
    }

    // ---- typed texts ----

    // The element type of an array type name ("JavaIntegerArray" is "JavaInteger"), or null.
    private static String elementType(String type) {
        return type.endsWith("Array") ? type.substring(0, type.length() - 5) : null;
    }

    private static boolean known(String scalar) {
        switch (scalar) {
        case "JavaInteger": case "JavaShort": case "JavaLong": case "JavaByte":
        case "JavaFloat": case "JavaDouble": case "JavaSerialized": case "JavaExternal":
        case "JavaString": case "JavaBoolean":
            return true;
        default:
            return false;
        }
    }

    // The kinds of the type names, for a get's reply: a scalar kind, ARRAY added for an array
    // type; UNKNOWN for a name that is none of the twenty.
    static final int INTEGRAL = 1, DECIMAL = 2, BOOLEAN = 3, STRING = 4, OCTETS = 5;
    static final int ARRAY = 8, UNKNOWN = -1;

    static int kind(String type) {
        String element = elementType(type);
        String scalar = element == null ? type : element;
        int k;
        switch (scalar) {
        case "JavaInteger": case "JavaShort": case "JavaLong": case "JavaByte":
            k = INTEGRAL;
            break;
        case "JavaFloat": case "JavaDouble":
            k = DECIMAL;
            break;
        case "JavaBoolean":
            k = BOOLEAN;
            break;
        case "JavaString":
            k = STRING;
            break;
        case "JavaSerialized": case "JavaExternal":
            k = OCTETS;
            break;
        default:
            return UNKNOWN;
        }
        return element == null ? k : k | ARRAY;
    }

    // Where the reply is written next.
    private int pos;

    // The place of `n` more bytes at the reply's end, the reply grown when need be.
    private int room(int n) {
        if (reply.length - pos < n)
            reply = java.util.Arrays.copyOf(reply, Math.max(reply.length * 2, pos + n));
        return pos;
    }

    private void putInt(int at, int v) {
        reply[at] = (byte) (v >>> 24);
        reply[at + 1] = (byte) (v >>> 16);
        reply[at + 2] = (byte) (v >>> 8);
        reply[at + 3] = (byte) v;
    }

    private void writeBytes(byte[] b) {
        int at = room(4 + b.length);
        putInt(at, b.length);
        System.arraycopy(b, 0, reply, at + 4, b.length);
        pos = at + 4 + b.length;
    }

    // A text as its UTF-8 bytes; one of ASCII characters only is written as it is read.
    private void writeText(String t) {
        int n = t.length();
        int at = room(4 + n);
        for (int i = 0; i < n; i++) {
            char c = t.charAt(i);
            if (c >= 0x80) {
                writeBytes(utf8(t));
                return;
            }
            reply[at + 4 + i] = (byte) c;
        }
        putInt(at, n);
        pos = at + 4 + n;
    }

    private void writeDecimal(long v) {
        int at = room(4 + 20);
        int digits = 1;
        for (long r = v / 10; r != 0; r /= 10)
            digits++;
        int len = digits + (v < 0 ? 1 : 0);
        int p = at + 4 + len;
        // Counted on the negative side, which holds Long.MIN_VALUE.
        long r = v < 0 ? v : -v;
        do {
            reply[--p] = (byte) ('0' - (r % 10));
            r /= 10;
        } while (r != 0);
        if (v < 0)
            reply[--p] = '-';
        putInt(at, len);
        pos = at + 4 + len;
    }

    // The texts of a value read from an agent, written to the reply; their number.
    private int writeTexts(int kind, String type, Object value) throws Failure {
        if (value == null)
            return 0;
        if (kind == UNKNOWN)
            throw new Failure(CANNOT_TRANSLATE, "unknown type " + type);
        if ((kind & ARRAY) == 0) {
            writeScalar(kind, type, value);
            return 1;
        }
        int element = kind & ~ARRAY;
        String elementType = elementType(type);
        int count = 0;
        if (value instanceof Object[]) {
            for (Object item : (Object[]) value)
                if (item != null) {
                    writeScalar(element, elementType, item);
                    count++;
                }
        } else if (value instanceof int[] && element == INTEGRAL) {
            for (int item : (int[]) value)
                writeDecimal(item);
            count = ((int[]) value).length;
        } else if (value instanceof long[] && element == INTEGRAL) {
            for (long item : (long[]) value)
                writeDecimal(item);
            count = ((long[]) value).length;
        } else if (value.getClass().isArray()) {
            int n = Array.getLength(value);
            for (int i = 0; i < n; i++)
                writeScalar(element, elementType, Array.get(value, i));
            count = n;
        } else if (value instanceof Collection) {
            for (Object item : (Collection<?>) value)
                if (item != null) {
                    writeScalar(element, elementType, item);
                    count++;
                }
        } else {
            throw new Failure(CANNOT_TRANSLATE, type + " from a " + value.getClass().getName());
        }
        return count;
    }

    // As scalarText, into the reply.
    private void writeScalar(int kind, String type, Object v) throws Failure {
        switch (kind) {
        case INTEGRAL:
            if (v instanceof Number) {
                writeDecimal(((Number) v).longValue());
                return;
            }
            break;
        case DECIMAL:
            if (v instanceof Float || v instanceof Double) {
                writeText(v.toString());
                return;
            }
            if (v instanceof Number) {
                writeText(Double.toString(((Number) v).doubleValue()));
                return;
            }
            break;
        case BOOLEAN:
            if (v instanceof Boolean) {
                writeText((Boolean) v ? "true" : "false");
                return;
            }
            break;
        case STRING:
            writeText(String.valueOf(v));
            return;
        case OCTETS:
            if (v instanceof byte[]) {
                writeBytes((byte[]) v);
                return;
            }
            if (v instanceof Serializable) {
                writeBytes(serialized(v));
                return;
            }
            break;
        default:
            break;
        }
        throw new Failure(CANNOT_TRANSLATE, type + " from a " + v.getClass().getName());
    }

    // The texts of a value read from an agent.
    static byte[][] toTexts(String type, Object value) throws Failure {
        if (value == null)
            return new byte[0][];
        String element = elementType(type);
        if (element == null) {
            if (!known(type))
                throw new Failure(CANNOT_TRANSLATE, "unknown type " + type);
            return new byte[][] {scalarText(type, value)};
        }
        if (!known(element))
            throw new Failure(CANNOT_TRANSLATE, "unknown type " + type);
        List<Object> items = new ArrayList<>();
        if (value.getClass().isArray()) {
            for (int i = 0; i < Array.getLength(value); i++)
                items.add(Array.get(value, i));
        } else if (value instanceof Collection) {
            items.addAll((Collection<?>) value);
        } else {
            throw new Failure(CANNOT_TRANSLATE, type + " from a " + value.getClass().getName());
        }
        List<byte[]> texts = new ArrayList<>();
        for (Object item : items)
            if (item != null)
                texts.add(scalarText(element, item));
        return texts.toArray(new byte[0][]);
    }

    private static byte[] scalarText(String type, Object v) throws Failure {
        switch (type) {
        case "JavaInteger": case "JavaShort": case "JavaLong": case "JavaByte":
            if (v instanceof Number)
                return utf8(Long.toString(((Number) v).longValue()));
            break;
        case "JavaFloat": case "JavaDouble":
            if (v instanceof Float || v instanceof Double)
                return utf8(v.toString());
            if (v instanceof Number)
                return utf8(Double.toString(((Number) v).doubleValue()));
            break;
        case "JavaBoolean":
            if (v instanceof Boolean)
                return utf8(v.toString());
            break;
        case "JavaString":
            return utf8(String.valueOf(v));
        case "JavaSerialized": case "JavaExternal":
            if (v instanceof byte[])
                return (byte[]) v;
            if (v instanceof Serializable)
                return serialized(v);
            break;
        default:
            break;
        }
        throw new Failure(CANNOT_TRANSLATE, type + " from a " + v.getClass().getName());
    }

    private static byte[] serialized(Object v) throws Failure {
        try {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            try (ObjectOutputStream o = new ObjectOutputStream(bytes)) {
                o.writeObject(v);
            }
            return bytes.toByteArray();
        } catch (IOException e) {
            throw new Failure(CANNOT_TRANSLATE, e.toString());
        }
    }

    // The value of the texts for an agent; `declared` is the agent's Java type of the
    // attribute or argument, when known, and picks primitive or boxed arrays. Octets stay
    // octets: the gateway never deserialises what a manager sent.
    static Object fromTexts(String type, byte[][] texts, String declared) throws Failure {
        String element = elementType(type);
        if (element == null) {
            if (!known(type))
                throw new Failure(CANNOT_TRANSLATE, "unknown type " + type);
            if (texts.length == 0) {
                if (type.equals("JavaString"))
                    return "";
                if (type.equals("JavaSerialized") || type.equals("JavaExternal"))
                    return new byte[0];
                throw new Failure(INVALID_VALUE, type + " without a text");
            }
            return scalar(type, texts[0]);
        }
        if (!known(element))
            throw new Failure(CANNOT_TRANSLATE, "unknown type " + type);
        List<Object> items = new ArrayList<>();
        for (byte[] t : texts) {
            if (element.equals("JavaBoolean")) {
                // Only the two words are elements; anything else adds none.
                String w = text(t);
                if (w.equals("true") || w.equals("false"))
                    items.add(w.equals("true"));
                continue;
            }
            items.add(scalar(element, t));
        }
        boolean boxed = declared != null && declared.startsWith("[L");
        Class<?> cls = elementClass(element, boxed);
        Object array = Array.newInstance(cls, items.size());
        for (int i = 0; i < items.size(); i++)
            Array.set(array, i, items.get(i));
        return array;
    }

    private static Class<?> elementClass(String element, boolean boxed) {
        switch (element) {
        case "JavaInteger": return boxed ? Integer.class : int.class;
        case "JavaShort": return boxed ? Short.class : short.class;
        case "JavaLong": return boxed ? Long.class : long.class;
        case "JavaByte": return boxed ? Byte.class : byte.class;
        case "JavaFloat": return boxed ? Float.class : float.class;
        case "JavaDouble": return boxed ? Double.class : double.class;
        case "JavaBoolean": return boxed ? Boolean.class : boolean.class;
        case "JavaString": return String.class;
        default: return byte[].class;
        }
    }

    private static Object scalar(String type, byte[] t) throws Failure {
        String s = text(t).trim();
        try {
            switch (type) {
            case "JavaInteger": return Integer.valueOf(s);
            case "JavaShort": return Short.valueOf(s);
            case "JavaLong": return Long.valueOf(s);
            case "JavaByte": return Byte.valueOf(s);
            case "JavaFloat": return Float.valueOf(s);
            case "JavaDouble": return Double.valueOf(s);
            case "JavaBoolean": return text(t).equals("true");
            case "JavaString": return text(t);
            default: return t.clone();
            }
        } catch (NumberFormatException e) {
            // A text that is not of its type, or out of its range: a value the attribute (or
            // the argument) cannot take.
            throw new Failure(INVALID_VALUE, type + " from \"" + s + "\"");
        }
    }

    // ---- failures ----

    private int fail(int code, String message) {
        why = message;
        return code;
    }

    private int fail(Exception e) {
        // A call whose time is up ends as such, whatever the connector made of it.
        int c = timedOut() ? CALL_TIMED_OUT : code(e);
        // A lost connection, or one that did not answer in time, is not used again: the next
        // connect opens a new one.
        if (c == CONNECTION_LOST || c == CALL_TIMED_OUT)
            close();
        return fail(c, e.toString());
    }

    static int code(Throwable e) {
        if (e instanceof Failure)
            return ((Failure) e).code;
        if (e instanceof InstanceNotFoundException || e instanceof MalformedObjectNameException)
            return NO_SUCH_OBJECT;
        if (e instanceof AttributeNotFoundException)
            return NO_SUCH_ATTRIBUTE;
        if (e instanceof InvalidAttributeValueException)
            return INVALID_VALUE;
        if (e instanceof InstanceAlreadyExistsException)
            return DUPLICATE_OBJECT;
        if (e instanceof SecurityException)
            return REFUSED;
        if (e instanceof ReflectionException) {
            Throwable cause = e.getCause();
            if (cause instanceof NoSuchMethodException)
                return NO_SUCH_METHOD;
            if (cause instanceof ClassNotFoundException)
                return NO_SUCH_CLASS;
            return PROCESSING_FAILURE;
        }
        // A value of a class the gateway's class path lacks cannot be read, though the
        // connection is fine.
        for (Throwable t = e; t != null; t = t.getCause())
            if (t instanceof ClassNotFoundException || t instanceof InvalidClassException)
                return CANNOT_TRANSLATE;
        if (e instanceof IOException)
            return CONNECTION_LOST;
        return PROCESSING_FAILURE;
    }

    // ---- bytes and texts ----

    private static String text(byte[] b) {
        return b == null ? "" : new String(b, StandardCharsets.UTF_8);
    }

    private static String[] texts(byte[][] b) {
        String[] r = new String[b == null ? 0 : b.length];
        for (int i = 0; i < r.length; i++)
            r[i] = text(b[i]);
        return r;
    }

    private static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    private static byte[][] rows(Collection<String> texts) {
        byte[][] r = new byte[texts.size()][];
        int i = 0;
        for (String t : texts)
            r[i++] = utf8(t);
        return r;
    }
}
