package pkg;

public interface GaugeMBean {
    float getLevel();
    void setLevel(float level);
    short getLimit();
    void setLimit(short limit);
    byte getCode();
    void setCode(byte code);
    String getUnit();
    void setUnit(String unit);
    double[] getSamples();
    void setSamples(double[] samples);
    boolean[] getFlags();
    void setFlags(boolean[] flags);
    Long[] getTotals();
    void setTotals(Long[] totals);
}
