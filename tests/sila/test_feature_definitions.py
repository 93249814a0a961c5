"""Each feature definition the server serves: valid against the schema written for the standard's
Feature Definition (xmllint), and in step with the installed .proto files (every command and
property has its RPCs, every parameter and response its field, in order, under its name)."""

import os
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

import silaharness as h

NS = {"s": "http://www.sila-standard.org"}
SCHEMA = os.path.join(h.SHARE_DIR, "FeatureDefinition.xsd")


def xmllint(path):
    return subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, path], capture_output=True, text=True,
                          timeout=h.WAIT_S)


class FeatureDefinitionTest(h.TempFolderTest):
    def setUp(self):
        super().setUp()
        self.stubs = h.load_stubs()
        self.server = h.Server(self.path("config"), h.SAMPLER_ARGS)
        self.addCleanup(self.server.kill)
        self.channel = h.secure_channel(self.server.address, h.read_bytes(self.path("config", "server.crt")))
        self.addCleanup(self.channel.close)
        service = self.stubs["service_grpc"].SiLAServiceStub(self.channel)
        features = service.Get_ImplementedFeatures(self.stubs["service"].Get_ImplementedFeatures_Parameters(),
                                                   timeout=h.WAIT_S).ImplementedFeatures
        self.definitions = {}
        for feature in features:
            request = self.stubs["service"].GetFeatureDefinition_Parameters(
                FeatureIdentifier=self.stubs["framework"].String(value=feature.value))
            self.definitions[feature.value] = service.GetFeatureDefinition(request, timeout=h.WAIT_S).FeatureDefinition.value

    def test_each_served_definition_is_valid(self):
        self.assertEqual(len(self.definitions), 2)
        for fqi, text in self.definitions.items():
            with self.subTest(feature=fqi):
                path = self.path(fqi.replace("/", "_") + ".xml")
                with open(path, "w", encoding="utf-8") as served:
                    served.write(text)
                result = xmllint(path)
                self.assertEqual(result.returncode, 0, result.stderr)
                root = ElementTree.fromstring(text)
                originator, category, identifier, major = fqi.split("/")
                self.assertEqual(root.get("Originator"), originator)
                self.assertEqual(root.get("Category"), category)
                self.assertEqual(root.find("s:Identifier", NS).text, identifier)
                self.assertEqual("v" + root.get("FeatureVersion").split(".")[0], major)
                self.assertEqual(root.get("SiLA2Version"), "1.0")

    def test_the_schema_refuses_what_the_standard_forbids(self):
        text = self.definitions[h.AUTOSAMPLER_FQI]
        broken = [
            ("<Identifier>Inject</Identifier>", "<Identifier>inject</Identifier>"),  # an identifier starts upper-case
            ("<Observable>Yes</Observable>", "<Observable>Maybe</Observable>"),
            ("<Basic>Integer</Basic>", "<Basic>Float</Basic>"),
            ('Originator="org.trevora"', 'Originator="Org.Trevora"'),
            ('FeatureVersion="1.0"', 'FeatureVersion="1"'),
            ("<MinimalLength>1</MinimalLength>", "<MinimalLength>0</MinimalLength>"),
            ("<DisplayName>Inject</DisplayName>", ""),  # a command without its display name
        ]
        for old, new in broken:
            with self.subTest(change=new or "no DisplayName"):
                self.assertIn(old, text)
                path = self.path("broken.xml")
                with open(path, "w", encoding="utf-8") as damaged:
                    damaged.write(text.replace(old, new, 1))
                result = xmllint(path)
                self.assertNotEqual(result.returncode, 0, "the schema took " + new)

    def test_the_protos_carry_every_element_of_the_definitions(self):
        modules = {h.SILASERVICE_FQI: self.stubs["service"], h.AUTOSAMPLER_FQI: self.stubs["sampler"]}
        for fqi, text in self.definitions.items():
            root = ElementTree.fromstring(text)
            identifier = root.find("s:Identifier", NS).text
            module = modules[fqi]
            service = module.DESCRIPTOR.services_by_name[identifier]
            major = "v" + root.get("FeatureVersion").split(".")[0]
            self.assertEqual(service.full_name, "sila2.%s.%s.%s.%s.%s" % (
                root.get("Originator"), root.get("Category"), identifier.lower(), major, identifier))
            expected = set()
            for command in root.findall("s:Command", NS):
                name = command.find("s:Identifier", NS).text
                observable = command.find("s:Observable", NS).text == "Yes"
                expected.add(name)
                with self.subTest(feature=identifier, command=name):
                    method = service.methods_by_name[name]
                    self.check_fields(method.input_type, command.findall("s:Parameter", NS))
                    if observable:
                        self.assertEqual(method.output_type.full_name, "sila2.org.silastandard.CommandConfirmation")
                        expected.update({name + "_Info", name + "_Result"})
                        result = service.methods_by_name[name + "_Result"]
                        self.check_fields(result.output_type, command.findall("s:Response", NS))
                        intermediate = command.findall("s:IntermediateResponse", NS)
                        if intermediate:
                            expected.add(name + "_Intermediate")
                            stream = service.methods_by_name[name + "_Intermediate"]
                            self.check_fields(stream.output_type, intermediate)
                    else:
                        self.check_fields(method.output_type, command.findall("s:Response", NS))
            for prop in root.findall("s:Property", NS):
                name = prop.find("s:Identifier", NS).text
                rpc = ("Subscribe_" if prop.find("s:Observable", NS).text == "Yes" else "Get_") + name
                expected.add(rpc)
                with self.subTest(feature=identifier, property=name):
                    method = service.methods_by_name[rpc]
                    self.assertEqual(len(method.input_type.fields), 0)
                    self.assertEqual([(f.name, f.number) for f in method.output_type.fields], [(name, 1)])
            self.assertEqual(set(service.methods_by_name), expected, identifier)

    def check_fields(self, message, elements):
        basic = {"String": "String", "Integer": "Integer", "Real": "Real", "Boolean": "Boolean"}
        self.assertEqual([(f.name, f.number) for f in message.fields],
                         [(e.find("s:Identifier", NS).text, n) for n, e in enumerate(elements, 1)], message.full_name)
        for field, element in zip(message.fields, elements):
            kind = element.find(".//s:Basic", NS).text
            self.assertEqual(field.message_type.full_name, "sila2.org.silastandard." + basic[kind])
            self.assertEqual(field.label == field.LABEL_REPEATED, element.find("s:DataType/s:List", NS) is not None)


if __name__ == "__main__":
    unittest.main()
