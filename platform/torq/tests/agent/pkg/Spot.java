// A value class only the agent knows: the gateway cannot read it.
package pkg;

public final class Spot implements java.io.Serializable {
    private static final long serialVersionUID = 1L;
    public final int x, y;

    public Spot(int x, int y) {
        this.x = x;
        this.y = y;
    }
}
