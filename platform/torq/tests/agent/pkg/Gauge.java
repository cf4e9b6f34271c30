// The second test MBean: the remaining number kinds and arrays, boxed and primitive.
package pkg;

public class Gauge implements GaugeMBean {
    private float level;
    private short limit;
    private byte code;
    private String unit;
    private double[] samples = new double[0];
    private boolean[] flags = new boolean[0];
    private Long[] totals = new Long[0];

    public Gauge() {}

    public synchronized float getLevel() { return level; }
    public synchronized void setLevel(float level) { this.level = level; }
    public synchronized short getLimit() { return limit; }
    public synchronized void setLimit(short limit) { this.limit = limit; }
    public synchronized byte getCode() { return code; }
    public synchronized void setCode(byte code) { this.code = code; }
    public synchronized String getUnit() { return unit; }
    public synchronized void setUnit(String unit) { this.unit = unit; }
    public synchronized double[] getSamples() { return samples; }
    public synchronized void setSamples(double[] samples) { this.samples = samples; }
    public synchronized boolean[] getFlags() { return flags; }
    public synchronized void setFlags(boolean[] flags) { this.flags = flags; }
    public synchronized Long[] getTotals() { return totals; }
    public synchronized void setTotals(Long[] totals) { this.totals = totals; }
}
