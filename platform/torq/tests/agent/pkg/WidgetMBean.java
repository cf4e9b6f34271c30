package pkg;

public interface WidgetMBean {
    int getCount();
    void setCount(int count);
    String getLabel();
    void setLabel(String label);
    boolean isEnabled();
    void setEnabled(boolean enabled);
    long getSerial();
    void setSerial(long serial);
    double getRatio();
    void setRatio(double ratio);
    String[] getTags();
    void setTags(String[] tags);
    int[] getLevels();
    void setLevels(int[] levels);
    byte[] getBlob();
    void setBlob(byte[] blob);
    Spot getOrigin();
    int getSize();

    void reset();
    int add(int amount);
    void hold() throws InterruptedException;
    void fail();
}
