// A test MBean with attributes of most typed-text kinds, read-only ones and operations.
package pkg;

public class Widget implements WidgetMBean {
    private int count;
    private String label = "";
    private boolean enabled;
    private long serial;
    private double ratio;
    private String[] tags = new String[0];
    private int[] levels = new int[0];
    private byte[] blob = new byte[0];

    public Widget() {}

    public Widget(int count, String label) {
        this.count = count;
        this.label = label;
    }

    public synchronized int getCount() { return count; }
    public synchronized void setCount(int count) {
        if (count < 0)
            throw new IllegalArgumentException("a count is never negative");
        this.count = count;
    }
    public synchronized String getLabel() { return label; }
    public synchronized void setLabel(String label) { this.label = label; }
    public synchronized boolean isEnabled() { return enabled; }
    public synchronized void setEnabled(boolean enabled) { this.enabled = enabled; }
    public synchronized long getSerial() { return serial; }
    public synchronized void setSerial(long serial) { this.serial = serial; }
    public synchronized double getRatio() { return ratio; }
    public synchronized void setRatio(double ratio) { this.ratio = ratio; }
    public synchronized String[] getTags() { return tags; }
    public synchronized void setTags(String[] tags) { this.tags = tags; }
    public synchronized int[] getLevels() { return levels; }
    public synchronized void setLevels(int[] levels) { this.levels = levels; }
    public synchronized byte[] getBlob() { return blob; }
    public synchronized void setBlob(byte[] blob) { this.blob = blob; }
    public Spot getOrigin() { return new Spot(3, 4); }
    public synchronized int getSize() { return label.length(); }

    public synchronized void reset() { count = 0; }
    public synchronized int add(int amount) { return count += amount; }
    public void hold() throws InterruptedException { qx.torq.testagent.TestAgent.hold(); }
    public void fail() { throw new IllegalStateException("told to fail"); }
}
