// An object that names its attributes in lower case ("count", "label"), where a standard MBean
// names them after its getters: for the tests of a class key whose objects differ in that.
package pkg;

import javax.management.Attribute;
import javax.management.AttributeList;
import javax.management.AttributeNotFoundException;
import javax.management.DynamicMBean;
import javax.management.MBeanAttributeInfo;
import javax.management.MBeanInfo;

public final class Plain implements DynamicMBean {
    public Plain() {}

    @Override
    public Object getAttribute(String name) throws AttributeNotFoundException {
        switch (name) {
        case "count": return 11;
        case "label": return "plain";
        default: throw new AttributeNotFoundException(name);
        }
    }

    @Override
    public void setAttribute(Attribute attribute) throws AttributeNotFoundException {
        throw new AttributeNotFoundException(attribute.getName());
    }

    @Override
    public AttributeList getAttributes(String[] names) {
        AttributeList found = new AttributeList();
        for (String n : names) {
            try {
                found.add(new Attribute(n, getAttribute(n)));
            } catch (AttributeNotFoundException e) {
                // Left out, as a standard MBean leaves out what it lacks.
            }
        }
        return found;
    }

    @Override
    public AttributeList setAttributes(AttributeList attributes) {
        return new AttributeList();
    }

    @Override
    public Object invoke(String action, Object[] params, String[] signature) {
        return null;
    }

    @Override
    public MBeanInfo getMBeanInfo() {
        MBeanAttributeInfo[] attributes = {
            new MBeanAttributeInfo("count", "int", "a count", true, false, false),
            new MBeanAttributeInfo("label", "java.lang.String", "a label", true, false, false)};
        return new MBeanInfo(Plain.class.getName(), "lower-case attributes", attributes, null,
                             null, null);
    }
}
