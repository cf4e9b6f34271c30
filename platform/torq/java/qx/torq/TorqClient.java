// The gateway's client side of a Java agent. The bridge checks at start-up that this class can
// be loaded from the gateway's class path; the calls on agents come with the remote operations.
package qx.torq;

public final class TorqClient {
    private TorqClient() {}

    // What the installation check can ask of the class once it is loaded.
    public static String version() {
        return "qx_torq 1";
    }
}
